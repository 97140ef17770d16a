/*
 * Drives a loop whose clock moves only when the test says so, which makes timer order and firing
 * times exact. advance() fires the timers that fall due on the way, each at its own instant, while
 * runUntil() keeps the loop going until a condition holds, as needed when real worker threads post
 * their results back. Worker jobs run on the pool's threads, but the coroutine awaiting them
 * resumes on the loop, so the test's locals are touched from one thread.
 */
#include "core/virtual_loop.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/spawn.hpp"
#include "core/worker_pool.hpp"

namespace gbx::core {
namespace {

using std::chrono::milliseconds;

TEST(VirtualLoop, TimersFireInOrderAtTheirOwnInstant) {
  VirtualLoop loop(1000);
  std::vector<std::pair<int, std::int64_t>> fired;
  loop.startTimer(milliseconds(300), [&] { fired.emplace_back(3, loop.now()); });
  loop.startTimer(milliseconds(100), [&] { fired.emplace_back(1, loop.now()); });
  loop.startTimer(milliseconds(100), [&] { fired.emplace_back(2, loop.now()); });
  // From 1000 this goes to 1250: both 100 ms timers fire at 1100, in the order they were started,
  // and the one due at 1300 stays pending.
  loop.advance(milliseconds(250));
  ASSERT_EQ(fired.size(), 2U);
  EXPECT_EQ(fired[0], std::pair(1, std::int64_t{1100}));
  EXPECT_EQ(fired[1], std::pair(2, std::int64_t{1100}));
  EXPECT_EQ(loop.now(), 1250);
  loop.advance(milliseconds(50));
  ASSERT_EQ(fired.size(), 3U);
  EXPECT_EQ(fired[2], std::pair(3, std::int64_t{1300}));
}

TEST(VirtualLoop, CancelledTimerNeverFires) {
  VirtualLoop loop;
  bool fired = false;
  auto id = loop.startTimer(milliseconds(10), [&] { fired = true; });
  loop.cancelTimer(id);
  loop.advance(milliseconds(100));
  EXPECT_FALSE(fired);
  EXPECT_EQ(loop.pendingTimers(), 0U);
}

TEST(VirtualLoop, TimerStartedByATimerFiresWithinTheSameAdvance) {
  VirtualLoop loop(0);
  std::vector<std::int64_t> ticks;
  // The function restarts itself by name, so it is a named std::function captured by reference and
  // must outlive the timers that use it.
  std::function<void()> tick = [&] {
    ticks.push_back(loop.now());
    if (ticks.size() < 3) {
      loop.startTimer(milliseconds(220), tick);
    }
  };
  loop.startTimer(milliseconds(220), tick);
  // Each new timer counts from the instant its parent fired, not from the end of the advance,
  // which gives 220, 440 and 660. The size check stops the chain there, although 880 would also
  // fit.
  loop.advance(milliseconds(1000));
  EXPECT_EQ(ticks, (std::vector<std::int64_t>{220, 440, 660}));
}

TEST(VirtualLoop, RunUntilWaitsForWorkPostedByOtherThreads) {
  VirtualLoop loop;
  WorkerPool pool(2);
  int result = 0;
  spawn([](WorkerPool& p, VirtualLoop& l, int& out) -> Task<void> {
    out = co_await runOnWorker(p, l, [] { return 6 * 7; });
  }(pool, loop, result));
  // The result comes from a real thread, so moving virtual time would not be enough; the loop has
  // to wait for the post.
  EXPECT_TRUE(loop.runUntil([&] { return result == 42; }));
}

// Each round trip hands its state between threads; a state released one time too
// many shows up here as a wrong sum or, under AddressSanitizer, a use after free.
TEST(WorkerPool, ManyRoundTripsEachDeliverTheirOwnResult) {
  VirtualLoop loop;
  WorkerPool pool(2);
  long sum = 0;
  bool done = false;
  spawn([](WorkerPool& p, VirtualLoop& l, long& total, bool& finished) -> Task<void> {
    for (int i = 0; i < 2000; ++i) {
      const std::string text = co_await runOnWorker(p, l, [i] { return std::to_string(i); });
      total += std::stol(text);
    }
    // Set after the last round trip, since the sum alone cannot tell the waiting test that the
    // coroutine has finished.
    finished = true;
  }(pool, loop, sum, done));
  ASSERT_TRUE(loop.runUntil([&] { return done; }));
  // The numbers 0 to 1999 add up to 1999 * 2000 / 2 = 1,999,000.
  EXPECT_EQ(sum, 1999L * 2000 / 2);
}

TEST(WorkerPool, ExceptionFromTheJobReachesTheAwaiter) {
  VirtualLoop loop;
  WorkerPool pool(1);
  std::string error;
  bool done = false;
  spawn([](WorkerPool& p, VirtualLoop& l, std::string& out, bool& finished) -> Task<void> {
    try {
      // The exception is thrown on the worker thread and has to be carried over to the loop before
      // this catch can see it.
      co_await runOnWorker(p, l, []() -> int { throw std::runtime_error("decode failed"); });
    } catch (const std::exception& e) {
      out = e.what();
    }
    finished = true;
  }(pool, loop, error, done));
  ASSERT_TRUE(loop.runUntil([&] { return done; }));
  EXPECT_EQ(error, "decode failed");
}

TEST(VirtualLoop, WallClockShiftsMoveNeitherTimersNorTheMonotonicClock) {
  VirtualLoop loop;
  bool fired = false;
  loop.startTimer(std::chrono::milliseconds(1000), [&] { fired = true; });
  loop.shiftWallClock(std::chrono::hours(-2));
  // now() follows the wall clock, so two hours back is 7,200,000 ms less, with no time elapsed.
  EXPECT_EQ(loop.now(), VirtualLoop::kDefaultStartMs - 7'200'000);
  loop.advance(std::chrono::milliseconds(999));
  EXPECT_FALSE(fired);
  EXPECT_EQ(loop.monotonicMs(), 999);
  loop.shiftWallClock(std::chrono::hours(3));
  loop.advance(std::chrono::milliseconds(1));
  EXPECT_TRUE(fired);
  EXPECT_EQ(loop.monotonicMs(), 1000);
  // The shifts of -2 h and +3 h leave +1 h, or 3,600,000 ms, and the two advances add 999 + 1 =
  // 1000 ms.
  EXPECT_EQ(loop.now(), VirtualLoop::kDefaultStartMs + 3'600'000 + 1000);
}

}  // namespace
}  // namespace gbx::core
