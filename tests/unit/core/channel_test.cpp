// The channel's waits: a receive with no time limit, and a wake hook that lets a
// thread blocked on one channel hear another.
#include "core/channel.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace gbx::core {
namespace {

TEST(Channel, ReceiveWaitsForAnItemFromAnotherThreadAndKeepsTheOrder) {
  auto channel = makeChannel<int>();
  std::vector<int> received;
  std::thread receiver([&] {
    for (int i = 0; i < 3; ++i) {
      received.push_back(channel->receive());
    }
  });
  for (int i = 1; i <= 3; ++i) {
    channel->send(i);
  }
  receiver.join();
  EXPECT_EQ(received, (std::vector<int>{1, 2, 3}));
  EXPECT_FALSE(channel->tryReceive().has_value());
}

TEST(Channel, WakeOnSendRunsAfterEachSendAndAtOnceForItemsAlreadyWaiting) {
  struct Case {
    std::string name;
    int sentBefore;
    int sentAfter;
    int expectedWakes;
  };
  for (const Case& c : {Case{"nothing waiting", 0, 2, 2}, Case{"one waiting", 1, 0, 1},
                        Case{"several waiting, then more", 3, 2, 3}}) {
    SCOPED_TRACE(c.name);
    auto channel = makeChannel<int>();
    for (int i = 0; i < c.sentBefore; ++i) {
      channel->send(i);
    }
    int wakes = 0;
    channel->wakeOnSend([&wakes] { ++wakes; });
    for (int i = 0; i < c.sentAfter; ++i) {
      channel->send(i);
    }
    EXPECT_EQ(wakes, c.expectedWakes);
    // Items are still there for the receiver: the hook only tells.
    EXPECT_TRUE(channel->tryReceive().has_value());
  }
}

TEST(Channel, AnEmptyWakeStopsTheHook) {
  auto channel = makeChannel<int>();
  int wakes = 0;
  channel->wakeOnSend([&wakes] { ++wakes; });
  channel->send(1);
  channel->wakeOnSend({});
  channel->send(2);
  EXPECT_EQ(wakes, 1);
}

TEST(Channel, AReceiverBlockedOnOneChannelIsWokenBySendsOnAnother) {
  struct Stop {};
  using Event = std::variant<int, Stop>;
  auto events = makeChannel<Event>();
  auto stop = makeChannel<Stop>();
  stop->wakeOnSend([events] { events->send(Stop{}); });
  std::vector<int> handled;
  std::thread receiver([&] {
    while (!stop->tryReceive()) {
      Event event = events->receive();
      if (const int* value = std::get_if<int>(&event)) {
        handled.push_back(*value);
      }
    }
  });
  events->send(7);
  stop->send(Stop{});
  receiver.join();  // would hang if the stop did not reach the blocked receiver
  EXPECT_LE(handled.size(), 1U);
}

}  // namespace
}  // namespace gbx::core
