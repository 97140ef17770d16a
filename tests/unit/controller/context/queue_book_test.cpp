/*
 * Checks how QueueBook keeps the queued paths and their ticks in the store, and the queueing and
 * modification times beside them. Each test changes the queue, then reads the lists from the
 * store's state and the times from the queue itself. Time comes from the VirtualLoop and moves
 * only when a test advances it, so timestamps can be compared exactly.
 */
#include "ui/controller/context/queue_book.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

#include "core/virtual_loop.hpp"

namespace gbx::ui {
namespace {

using namespace std::chrono_literals;
using Paths = std::vector<std::string>;

class QueueBookTest : public ::testing::Test {
 protected:
  core::VirtualLoop loop;
  Store<AppState> store{AppState{}};
  QueueBook queue{store, loop};
  int changes = 0;
  // Subscribed after queue is built, so the count starts with the test's own changes.
  Store<AppState>::Remover counting = store.subscribe([this](const AppState&) { ++changes; });

  const AppState& state() const { return store.getState(); }
};

TEST_F(QueueBookTest, AddAppendsUnqueuedPathsInTheirOrderComparedAsExactStrings) {
  queue.addToQueue({"/d/a.png", "/d/b.png"});
  // Two of the five are dropped: a.png is already queued, and the second c.png repeats one from
  // this same call. A.png and the name with a trailing space are different strings, so they stay.
  queue.addToQueue({"/d/c.png", "/d/a.png", "/d/A.png", "/d/a.png ", "/d/c.png"});
  EXPECT_EQ(state().backlogPaths, (Paths{"/d/a.png", "/d/b.png", "/d/c.png", "/d/A.png", "/d/a.png "}));
  // One notification for each call, however many paths it adds.
  EXPECT_EQ(changes, 2);
}

TEST_F(QueueBookTest, EmptyListsChangeNothing) {
  queue.addToQueue({});
  queue.removeFromQueue({});
  EXPECT_EQ(changes, 0);
}

TEST_F(QueueBookTest, PathQueuedTwiceKeepsItsFirstQueuedAt) {
  const std::int64_t first = loop.now();
  queue.addToQueue({"/d/a.png"});
  loop.advance(5s);
  queue.addToQueue({"/d/a.png", "/d/b.png"});
  EXPECT_EQ(queue.queuedAt("/d/a.png"), first);
  // The times are in milliseconds, so advancing by 5s gives first + 5000.
  EXPECT_EQ(queue.queuedAt("/d/b.png"), first + 5000);
  EXPECT_EQ(state().backlogPaths, (Paths{"/d/a.png", "/d/b.png"}));
}

TEST_F(QueueBookTest, AddingNeverChangesWhichEntriesAreTicked) {
  queue.addToQueue({"/d/a.png", "/d/b.png"});
  store.setState([](AppState& s) { s.backlogSelected = {"/d/b.png"}; });
  queue.addToQueue({"/d/c.png", "/d/b.png"});
  EXPECT_EQ(state().backlogSelected, Paths{"/d/b.png"});
}

TEST_F(QueueBookTest, RemovingATickedPathUnticksItAndKeepsTheOthersInOrder) {
  queue.addToQueue({"/d/a.png", "/d/b.png", "/d/c.png"});
  // Ticked in another order than queued, so the check below shows that the selection keeps its own
  // order and is not rebuilt from the queue.
  store.setState([](AppState& s) { s.backlogSelected = {"/d/c.png", "/d/b.png", "/d/a.png"}; });
  // The path that is not queued is passed over and does not stop the removal of b.png.
  queue.removeFromQueue({"/d/b.png", "/d/not-queued.png"});
  EXPECT_EQ(state().backlogPaths, (Paths{"/d/a.png", "/d/c.png"}));
  EXPECT_EQ(state().backlogSelected, (Paths{"/d/c.png", "/d/a.png"}));
}

TEST_F(QueueBookTest, RemovingForgetsTheBookkeepingAndReenteringGetsANewQueuedAt) {
  queue.addToQueue({"/d/a.png"});
  ASSERT_TRUE(queue.rememberModifiedTime("/d/a.png", 1'690'000'000'000));
  queue.removeFromQueue({"/d/a.png"});
  EXPECT_EQ(queue.queuedAt("/d/a.png"), std::nullopt);
  EXPECT_EQ(queue.modifiedTime("/d/a.png"), std::nullopt);

  // Without this step the old and the new time would be equal, and a leftover entry would go
  // unnoticed.
  loop.advance(2s);
  queue.addToQueue({"/d/a.png"});
  EXPECT_EQ(queue.queuedAt("/d/a.png"), loop.now());
}

TEST_F(QueueBookTest, OnlyFiniteNumbersAreCachedAsModificationTimes) {
  struct Case {
    const char* what;
    Json answer;
    std::optional<double> cached;
  };
  // NaN and infinity come from real doubles, so testing for a number is not enough; text made of
  // digits is not converted either. Zero is a valid time and must not be taken for "none".
  const Case cases[] = {
      {"integer", 1'690'000'000'123, 1'690'000'000'123.0},
      {"fraction", 1.5, 1.5},
      {"zero", 0, 0.0},
      {"numeric text", "1690000000000", std::nullopt},
      {"null", nullptr, std::nullopt},
      {"boolean", true, std::nullopt},
      {"not a number", std::numeric_limits<double>::quiet_NaN(), std::nullopt},
      {"infinity", std::numeric_limits<double>::infinity(), std::nullopt},
      {"object", Json{{"ms", 5}}, std::nullopt},
  };
  for (const Case& c : cases) {
    // Each case has its own path, so a value cached by an earlier one cannot answer for it.
    const std::string path = std::string("/d/") + c.what + ".png";
    EXPECT_EQ(queue.rememberModifiedTime(path, c.answer), c.cached) << c.what;
    EXPECT_EQ(queue.modifiedTime(path), c.cached) << c.what;
  }
}

}  // namespace
}  // namespace gbx::ui
