#include "ui/controller/view/store.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/sleep.hpp"
#include "core/spawn.hpp"
#include "core/task.hpp"
#include "core/virtual_loop.hpp"

namespace gbx::ui {
namespace {

struct Counter {
  int a = 0;
  int b = 0;
};

TEST(Store, SetStateChangesOnlyTheEditedFieldsAndTellsSubscribersInOrder) {
  auto store = createStore(Counter{1, 2});
  std::vector<std::string> calls;
  auto r1 = store.subscribe([&](const Counter& s) { calls.push_back("first a=" + std::to_string(s.a)); });
  auto r2 = store.subscribe([&](const Counter& s) { calls.push_back("second b=" + std::to_string(s.b)); });

  store.setState([](Counter& s) { s.a = 5; });

  EXPECT_EQ(store.getState().a, 5);
  EXPECT_EQ(store.getState().b, 2);
  EXPECT_EQ(calls, (std::vector<std::string>{"first a=5", "second b=2"}));
}

// Overlapping tasks count at instants that coincide and interleave, and a
// listener answers every change of a with a change of its own made while that
// change is still being told. Each change is computed from the state at the
// moment it is applied, so none of them may be lost: neither the tasks' nor the
// listener's nested ones, which an outer change must not overwrite.
TEST(Store, ChangesComputedFromTheCurrentStateNeverLoseAnUpdate) {
  core::VirtualLoop loop;
  auto store = createStore(Counter{});
  int lastSeenA = 0;
  auto echo = store.subscribe([&](const Counter& s) {
    if (s.a != lastSeenA) {
      lastSeenA = s.a;
      store.setState([](Counter& next) { ++next.b; });
    }
  });
  std::vector<int> seenByLast;
  auto last = store.subscribe([&](const Counter& s) { seenByLast.push_back(s.b); });
  constexpr int kTasks = 12;
  for (int i = 0; i < kTasks; ++i) {
    core::spawn([](Store<Counter>& target, core::VirtualLoop& l, int n) -> core::Task<void> {
      co_await core::sleep(l, std::chrono::milliseconds(n % 4));
      target.setState([](Counter& s) { ++s.a; });
      co_await core::sleep(l, std::chrono::milliseconds(3 - n % 3));
      target.setState([](Counter& s) { ++s.a; });
    }(store, loop, i));
  }
  loop.advance(std::chrono::milliseconds(10));
  EXPECT_EQ(store.getState().a, 2 * kTasks);
  EXPECT_EQ(store.getState().b, 2 * kTasks);
  // The last listener never sees the count of echoes go back.
  EXPECT_TRUE(std::ranges::is_sorted(seenByLast));
  EXPECT_EQ(seenByLast.back(), 2 * kTasks);
}

TEST(Store, RemoverEndsTheSubscriptionAndIsHarmlessTwiceOrAfterTheStoreIsGone) {
  Store<Counter>::Remover remove;
  int calls = 0;
  {
    auto store = createStore(Counter{});
    remove = store.subscribe([&](const Counter&) { ++calls; });
    store.setState([](Counter& s) { s.a = 1; });
    remove();
    remove();
    store.setState([](Counter& s) { s.a = 2; });
  }
  remove();
  EXPECT_EQ(calls, 1);
}

TEST(Store, ChangeThatThrowsLeavesTheStateAndTellsNobody) {
  auto store = createStore(Counter{1, 1});
  int calls = 0;
  auto remove = store.subscribe([&](const Counter&) { ++calls; });
  EXPECT_THROW(store.setState([](Counter& s) {
    s.a = 99;
    throw std::runtime_error("half done");
  }),
               std::runtime_error);
  EXPECT_EQ(store.getState().a, 1);
  EXPECT_EQ(calls, 0);
}

TEST(Store, SubscriberRemovedDuringNotificationIsNotCalled) {
  auto store = createStore(Counter{});
  Store<Counter>::Remover removeSecond;
  int secondCalls = 0;
  auto removeFirst = store.subscribe([&](const Counter&) { removeSecond(); });
  removeSecond = store.subscribe([&](const Counter&) { ++secondCalls; });
  store.setState([](Counter& s) { s.a = 1; });
  EXPECT_EQ(secondCalls, 0);
}

TEST(Store, SubscriberAddedDuringNotificationHearsFromTheNextChangeOn) {
  auto store = createStore(Counter{});
  std::vector<int> lateSeen;
  Store<Counter>::Remover removeLate;
  auto removeFirst = store.subscribe([&](const Counter&) {
    if (!removeLate) {
      removeLate = store.subscribe([&](const Counter& s) { lateSeen.push_back(s.a); });
    }
  });
  store.setState([](Counter& s) { s.a = 1; });
  store.setState([](Counter& s) { s.a = 2; });
  EXPECT_EQ(lateSeen, std::vector<int>{2});
}

TEST(Store, ChangeMadeByASubscriberIsWhatLaterSubscribersSee) {
  auto store = createStore(Counter{});
  std::vector<int> seenByLast;
  auto r1 = store.subscribe([&](const Counter& s) {
    if (s.a == 1) {
      store.setState([](Counter& next) { next.a = 2; });
    }
  });
  auto r2 = store.subscribe([&](const Counter& s) { seenByLast.push_back(s.a); });
  store.setState([](Counter& s) { s.a = 1; });
  // The nested change is told first; the outer notification then goes on with the newest state.
  EXPECT_EQ(seenByLast, (std::vector<int>{2, 2}));
  EXPECT_EQ(store.getState().a, 2);
}

}  // namespace
}  // namespace gbx::ui
