/*
 * Checks that Store applies a change as a whole and then tells its subscribers in the order they
 * joined. setState passes an edit function the state, and subscribers are called before it
 * returns, so no loop is needed here. The later tests cover what happens when a callback removes
 * or adds subscribers or changes the state again while a notification is under way.
 */
#include "ui/controller/store.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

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
  // Reads b, which the edit leaves alone, and is still called: subscribers hear of every change,
  // not just of some fields.
  auto r2 = store.subscribe([&](const Counter& s) { calls.push_back("second b=" + std::to_string(s.b)); });

  store.setState([](Counter& s) { s.a = 5; });

  EXPECT_EQ(store.getState().a, 5);
  EXPECT_EQ(store.getState().b, 2);
  EXPECT_EQ(calls, (std::vector<std::string>{"first a=5", "second b=2"}));
}

TEST(Store, ChangesComputedFromTheCurrentStateNeverLoseAnUpdate) {
  auto store = createStore(Counter{});
  for (int i = 0; i < 10; ++i) {
    store.setState([](Counter& s) { ++s.a; });
  }
  EXPECT_EQ(store.getState().a, 10);
}

TEST(Store, RemoverEndsTheSubscriptionAndIsHarmlessTwiceOrAfterTheStoreIsGone) {
  // Declared outside the block so that it outlives the store; the last call to it must then do
  // nothing.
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
    // The edit has already written 99 when it throws, so finding 1 afterwards shows that a
    // half-made change never becomes the state.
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
  // Holds removeSecond by reference because it is still empty here; it is filled in before the
  // first setState calls this subscriber.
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
    // Subscribes just once, during the first change; without the test, the second change would add
    // another listener.
    if (!removeLate) {
      removeLate = store.subscribe([&](const Counter& s) { lateSeen.push_back(s.a); });
    }
  });
  store.setState([](Counter& s) { s.a = 1; });
  store.setState([](Counter& s) { s.a = 2; });
  // The value 1 is missing because the listener joined while that change was being told.
  EXPECT_EQ(lateSeen, std::vector<int>{2});
}

TEST(Store, ChangeMadeByASubscriberIsWhatLaterSubscribersSee) {
  auto store = createStore(Counter{});
  std::vector<int> seenByLast;
  auto r1 = store.subscribe([&](const Counter& s) {
    // Stops the recursion: the nested change calls this subscriber again with 2, which does
    // nothing. The last subscriber then sees 2 from the nested round and 2 again from the outer
    // one, and never 1.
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
