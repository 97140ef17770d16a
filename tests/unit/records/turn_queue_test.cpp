/*
 * Checks that a queue lets one coroutine at a time hold the turn and passes it on in the order of
 * asking. The helper coroutine logs when it gets the turn and again after sleeping, so overlapping
 * holds would show as interleaved lines. Time is virtual and moves only as a test drives the loop,
 * which keeps the order repeatable.
 */
#include "platform/store/turn_queue.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/sleep.hpp"
#include "core/spawn.hpp"
#include "core/virtual_loop.hpp"

namespace gbx::platform {
namespace {

using namespace std::chrono_literals;

// The loop, queue and log are used across suspensions and must outlive the coroutine, while the
// name is copied into its frame.
core::Task<void> holdTurn(core::VirtualLoop& loop, TurnQueue& queue, std::vector<std::string>& log,
                          std::string name, std::chrono::milliseconds hold) {
  // Kept in a local so that the turn lasts until the coroutine ends, sleep included.
  auto turn = co_await queue.next();
  log.push_back(name + " starts");
  co_await core::sleep(loop, hold);
  log.push_back(name + " ends");
}

TEST(TurnQueue, StepsTakeTurnsInTheOrderTheyAsked) {
  core::VirtualLoop loop;
  TurnQueue queue(loop);
  std::vector<std::string> log;
  // The first holds its turn longest; the others must still wait for it, in order.
  core::spawn(holdTurn(loop, queue, log, "a", 300ms));
  core::spawn(holdTurn(loop, queue, log, "b", 10ms));
  core::spawn(holdTurn(loop, queue, log, "c", 10ms));
  // The holds add up to 320 ms, so one second lets all three finish.
  loop.advance(1s);
  EXPECT_EQ(log,
            (std::vector<std::string>{"a starts", "a ends", "b starts", "b ends", "c starts", "c ends"}));
}

TEST(TurnQueue, TurnIsHandedBackWhenItsHolderFails) {
  core::VirtualLoop loop;
  TurnQueue queue(loop);
  std::vector<std::string> log;
  core::spawn(
      [](TurnQueue& q) -> core::Task<void> {
        // Unwinding destroys this local, and that alone hands the turn on.
        auto turn = co_await q.next();
        throw std::runtime_error("failed while holding the turn");
      }(queue),
      [](std::exception_ptr) {});
  core::spawn(holdTurn(loop, queue, log, "next", 1ms));
  loop.advance(10ms);
  EXPECT_EQ(log, (std::vector<std::string>{"next starts", "next ends"}));
}

TEST(TurnQueue, FreeQueueGivesTheTurnAtOnce) {
  core::VirtualLoop loop;
  TurnQueue queue(loop);
  std::vector<std::string> log;
  core::spawn(holdTurn(loop, queue, log, "only", 0ms));
  EXPECT_EQ(log, std::vector<std::string>{"only starts"}) << "no trip through the loop is needed";
  loop.runUntilIdle();
  core::spawn(holdTurn(loop, queue, log, "again", 0ms));
  EXPECT_EQ(log.back(), "again starts");
  loop.runUntilIdle();
  EXPECT_EQ(log.back(), "again ends");
}

}  // namespace
}  // namespace gbx::platform
