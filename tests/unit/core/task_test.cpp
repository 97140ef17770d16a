/*
 * Covers the life of a coroutine task: it starts when awaited, hands its value or exception to the
 * awaiter, and frees its frame if it is never awaited. Plain functions cannot await, so the tests
 * use spawn() to start an outer coroutine that writes its findings into locals through references.
 * Where nothing sleeps, spawn() returns with the work done and the checks follow directly; the
 * others need the virtual loop to move on.
 */
#include "core/task.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "core/shared_task.hpp"
#include "core/sleep.hpp"
#include "core/spawn.hpp"
#include "core/virtual_loop.hpp"

namespace gbx::core {
namespace {

Task<int> answer(bool& started) {
  started = true;
  co_return 42;
}

TEST(Task, NothingRunsBeforeItIsAwaited) {
  bool started = false;
  auto task = answer(started);
  EXPECT_FALSE(started);
  int result = 0;
  // The task is moved into the outer coroutine's frame, so it stays alive for as long as that
  // coroutine awaits it.
  spawn([](Task<int> t, int& out) -> Task<void> { out = co_await t; }(std::move(task), result));
  EXPECT_TRUE(started);
  EXPECT_EQ(result, 42);
}

TEST(Task, NeverAwaitedTaskFreesWhatItCaptured) {
  auto resource = std::make_shared<int>(7);
  std::weak_ptr<int> watch = resource;
  {
    // The shared pointer is moved into the frame of a coroutine that has not started, so the frame
    // is its only owner and destroying the task must release it.
    auto task = [](std::shared_ptr<int> held) -> Task<int> { co_return *held; }(std::move(resource));
    EXPECT_FALSE(watch.expired());
  }
  EXPECT_TRUE(watch.expired());
}

TEST(Task, ExceptionReachesTheAwaiter) {
  std::string caught;
  spawn([](std::string& out) -> Task<void> {
    try {
      co_await []() -> Task<int> {
        throw std::runtime_error("boom");
        // Never reached, but without a co_return this lambda would be a plain function and would
        // throw before there was any task to await.
        co_return 1;
      }();
    } catch (const std::exception& e) {
      out = e.what();
    }
  }(caught));
  EXPECT_EQ(caught, "boom");
}

TEST(Task, ManySynchronousCompletionsDoNotOverflowTheStack) {
  int sum = 0;
  spawn([](int& total) -> Task<void> {
    for (int i = 0; i < 1'000'000; ++i) {
      // Each inner task finishes without suspending; if each resumption nested inside the one
      // before, a million of them would exhaust the stack.
      total += co_await []() -> Task<int> { co_return 1; }();
    }
  }(sum));
  EXPECT_EQ(sum, 1'000'000);
}

TEST(Spawn, EscapedExceptionGoesToTheHook) {
  std::string seen;
  spawn(
      []() -> Task<void> {
        throw std::runtime_error("lost");
        co_return;
      }(),
      [&](std::exception_ptr e) {
        try {
          std::rethrow_exception(e);
        } catch (const std::exception& ex) {
          seen = ex.what();
        }
      });
  EXPECT_EQ(seen, "lost");
}

TEST(Sleep, ResumesOnlyWhenVirtualTimeHasPassed) {
  VirtualLoop loop;
  bool woke = false;
  spawn([](VirtualLoop& l, bool& flag) -> Task<void> {
    co_await sleep(l, std::chrono::milliseconds(700));
    flag = true;
  }(loop, woke));
  loop.advance(std::chrono::milliseconds(699));
  EXPECT_FALSE(woke);
  loop.advance(std::chrono::milliseconds(1));
  EXPECT_TRUE(woke);
}

TEST(SharedTask, RunsOnceAndGivesEveryAwaiterTheSameResult) {
  VirtualLoop loop;
  int runs = 0;
  SharedTask<int> shared(loop, [](VirtualLoop& l, int& count) -> Task<int> {
    ++count;
    co_await sleep(l, std::chrono::milliseconds(10));
    co_return 5;
  }(loop, runs));
  int a = 0;
  int b = 0;
  int c = 0;
  auto waiter = [](SharedTask<int> s, int& out) -> Task<void> { out = co_await s; };
  spawn(waiter(shared, a));
  spawn(waiter(shared, b));
  loop.advance(std::chrono::milliseconds(10));
  // This awaiter arrives when the result is already stored, and it must get that result without a
  // second run.
  spawn(waiter(shared, c));  // after completion
  loop.runUntilIdle();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(a, 5);
  EXPECT_EQ(b, 5);
  EXPECT_EQ(c, 5);
}

TEST(SharedTask, SharesTheFailureToo) {
  VirtualLoop loop;
  SharedTask<int> shared(loop, []() -> Task<int> {
    throw std::runtime_error("open failed");
    co_return 0;
  }());
  int failures = 0;
  auto waiter = [](SharedTask<int> s, int& count) -> Task<void> {
    try {
      (void)co_await s;
    } catch (const std::runtime_error&) {
      ++count;
    }
  };
  spawn(waiter(shared, failures));
  spawn(waiter(shared, failures));
  loop.runUntilIdle();
  EXPECT_EQ(failures, 2);
}

}  // namespace
}  // namespace gbx::core
