/*
 * Coroutines queue for one AsyncMutex on a virtual clock and write to a shared log, so the order
 * of the entries shows who held the lock and when. Each test spawns its coroutines, which run at
 * once up to their first wait, then moves the loop's time forward so that sleeps end and the lock
 * passes on. The object that co_await lock() yields holds the lock until it goes out of scope,
 * which here is the end of the coroutine or the exception that leaves it.
 */
#include "core/async_mutex.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/sleep.hpp"
#include "core/spawn.hpp"
#include "core/virtual_loop.hpp"

namespace gbx::core {
namespace {

using namespace std::chrono_literals;

core::Task<void> holdTurn(core::VirtualLoop& loop, AsyncMutex& queue, std::vector<std::string>& log,
                          std::string name, std::chrono::milliseconds hold) {
  auto turn = co_await queue.lock();
  log.push_back(name + " starts");
  co_await core::sleep(loop, hold);
  log.push_back(name + " ends");
}

TEST(AsyncMutex, WaitersGetTheLockInTheOrderTheyAsked) {
  core::VirtualLoop loop;
  AsyncMutex queue(loop);
  std::vector<std::string> log;
  // The first holds its turn longest; the others must still wait for it, in order.
  core::spawn(holdTurn(loop, queue, log, "a", 300ms));
  core::spawn(holdTurn(loop, queue, log, "b", 10ms));
  core::spawn(holdTurn(loop, queue, log, "c", 10ms));
  loop.advance(1s);
  EXPECT_EQ(log,
            (std::vector<std::string>{"a starts", "a ends", "b starts", "b ends", "c starts", "c ends"}));
}

TEST(AsyncMutex, LockIsHandedOnWhenItsHolderFails) {
  core::VirtualLoop loop;
  AsyncMutex queue(loop);
  std::vector<std::string> log;
  // The mutex comes in as a parameter, not a capture, because a coroutine's parameters live in its
  // frame while captures live in the lambda object, which dies at the end of this statement.
  core::spawn(
      [](AsyncMutex& q) -> core::Task<void> {
        auto turn = co_await q.lock();
        throw std::runtime_error("failed while holding the turn");
      }(queue),
      [](std::exception_ptr) {});
  core::spawn(holdTurn(loop, queue, log, "next", 1ms));
  loop.advance(10ms);
  EXPECT_EQ(log, (std::vector<std::string>{"next starts", "next ends"}));
}

TEST(AsyncMutex, FreeLockIsTakenAtOnce) {
  core::VirtualLoop loop;
  AsyncMutex queue(loop);
  std::vector<std::string> log;
  core::spawn(holdTurn(loop, queue, log, "only", 0ms));
  EXPECT_EQ(log, std::vector<std::string>{"only starts"}) << "no trip through the loop is needed";
  loop.runUntilIdle();
  core::spawn(holdTurn(loop, queue, log, "again", 0ms));
  EXPECT_EQ(log.back(), "again starts");
  loop.runUntilIdle();
  EXPECT_EQ(log.back(), "again ends");
}

Task<void> holdLock(AsyncMutex& mutex, VirtualLoop& loop, int id, std::vector<int>& order) {
  auto guard = co_await mutex.lock();
  order.push_back(id);
  co_await sleep(loop, std::chrono::milliseconds(10));
  order.push_back(-id);
}

TEST(AsyncMutex, TryLockFailsWhileHeldAndSucceedsOnceFree) {
  VirtualLoop loop;
  AsyncMutex mutex(loop);
  std::vector<int> order;
  for (int id = 1; id <= 3; ++id) {
    spawn(holdLock(mutex, loop, id, order));
  }
  // No virtual time has passed yet, so id 1 is still asleep with the lock and 2 and 3 are queued
  // behind it.
  EXPECT_FALSE(mutex.tryLock().owns());
  // The three holds of 10 ms run one after another and need 30 ms; 100 ms leaves the lock free.
  loop.advance(std::chrono::milliseconds(100));
  EXPECT_EQ(order, (std::vector<int>{1, -1, 2, -2, 3, -3}));
  EXPECT_TRUE(mutex.tryLock().owns());
}

}  // namespace
}  // namespace gbx::core
