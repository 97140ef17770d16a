/*
 * Runs the notifier against a private session bus, with or without a fake notification server on
 * it. Each notifier call is a task that runTask drives to its end on the virtual loop, and the
 * tests then compare what the server received. The derived fixture adds a server that supports
 * actions and sends choices back the other way: from the server through the GLib main context and
 * the loop to the handler, which leaves them in chosen.
 */
#include "platform/notify/libnotify_notifier.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

#include "core/virtual_loop.hpp"
#include "support/fake_notification_server.hpp"
#include "support/private_session_bus.hpp"
#include "unit/session/run_task.hpp"

namespace gbx::platform {
namespace {

class LibnotifyNotifierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An empty failure text means the bus is running. Where none can be started the tests are
    // skipped, not failed.
    if (!bus.failure().empty()) {
      GTEST_SKIP() << "no private session bus here: " << bus.failure();
    }
  }

  test::PrivateSessionBus bus;
  core::VirtualLoop loop;
};

TEST_F(LibnotifyNotifierTest, WithoutAServerPermissionIsDeniedAndShowingFailsWithoutThrowing) {
  LibnotifyNotifier notifier(loop, "Glimmerbox", "/icons/glimmerbox.png");
  EXPECT_FALSE(test::runTask(loop, notifier.isPermissionGranted()));
  EXPECT_EQ(test::runTask(loop, notifier.requestPermission()), "denied");
  const auto shown = test::runTask(
      loop, notifier.show("Glimmerbox", "Screenshot uploaded successfully.", NotificationAction::OpenWindow));
  // The failure has to come back as the error of the result; an exception would leave runTask and
  // fail the test.
  ASSERT_FALSE(shown.has_value());
  EXPECT_FALSE(shown.error().empty());
}

TEST_F(LibnotifyNotifierTest, WithAServerPermissionIsGrantedAndEachNotificationReplacesTheLast) {
  test::FakeNotificationServer server(bus.address());
  LibnotifyNotifier notifier(loop, "Glimmerbox", "/icons/glimmerbox.png");
  EXPECT_TRUE(test::runTask(loop, notifier.isPermissionGranted()));
  EXPECT_EQ(test::runTask(loop, notifier.requestPermission()), "granted");

  EXPECT_TRUE(test::runTask(loop, notifier.show("Glimmerbox", "Screenshot uploaded successfully.",
                                                NotificationAction::OpenWindow)));
  EXPECT_TRUE(
      test::runTask(loop, notifier.show("Glimmerbox", "Screenshot upload failed. Open app for details.",
                                        NotificationAction::ShowDetails)));

  const auto notes = server.received();
  ASSERT_EQ(notes.size(), 2U);
  EXPECT_EQ(notes[0].appName, "Glimmerbox");
  EXPECT_EQ(notes[0].icon, "/icons/glimmerbox.png");
  EXPECT_EQ(notes[0].summary, "Glimmerbox");
  EXPECT_EQ(notes[0].body, "Screenshot uploaded successfully.");
  // In the notification protocol a replaces id of 0 asks for a new notification. The second call
  // must pass the id the server gave to the first.
  EXPECT_EQ(notes[0].replacesId, 0U);
  EXPECT_EQ(notes[1].body, "Screenshot upload failed. Open app for details.");
  EXPECT_EQ(notes[1].replacesId, notes[0].id);
  // This server shows no actions: the texts are all.
  EXPECT_TRUE(notes[0].actions.empty());
  EXPECT_TRUE(notes[1].actions.empty());
}

// Where the server shows actions, each notification carries its button and
// answers a click on itself; a choice reaches the handler on the loop.
class NotificationActions : public LibnotifyNotifierTest {
 protected:
  // Runs the GLib main context, where libnotify hears the server, and the loop
  // until the handler has been told (a few seconds at most).
  std::optional<NotificationAction> waitForChoice() {
    // The deadline uses the real clock, since the server's signal arrives over the bus in real
    // time whatever the virtual loop's clock says.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!chosen && std::chrono::steady_clock::now() < deadline) {
      // FALSE keeps this call from blocking, so the loop gets its turn and the deadline is checked
      // on every round.
      g_main_context_iteration(nullptr, FALSE);
      loop.runUntilIdle();
    }
    // Still empty when the deadline passed, which then compares unequal to any expected action.
    return chosen;
  }

  void showAndChoose(NotificationAction offered, const std::string& key) {
    ASSERT_TRUE(test::runTask(loop, notifier.show("Glimmerbox", "text", offered)));
    // Cleared before the action is invoked, so a choice left from an earlier case cannot end the
    // wait.
    chosen.reset();
    server->invokeAction(server->received().back().id, key);
  }

  void SetUp() override {
    LibnotifyNotifierTest::SetUp();
    // GTEST_SKIP in the base SetUp returns only from that function, so the skip has to be checked
    // here before a server is started on a bus that is not there.
    if (!IsSkipped()) {
      server = std::make_unique<test::FakeNotificationServer>(bus.address(),
                                                              std::vector<std::string>{"body", "actions"});
    }
    notifier.onAction([this](NotificationAction action) { chosen = action; });
  }

  std::unique_ptr<test::FakeNotificationServer> server;
  // Built together with the fixture, before SetUp starts the server, so the notifier has to cope
  // with a server that appears later.
  LibnotifyNotifier notifier{loop, "Glimmerbox", "/icons/glimmerbox.png"};
  std::optional<NotificationAction> chosen;
};

TEST_F(NotificationActions, EachNotificationOffersItsButtonAndAClickOnItself) {
  using Actions = std::vector<std::string>;
  // The offered list is flat and alternates key and label: "default" stands for a click on the
  // notification itself, and a second pair, where present, is the button. None has only the first
  // pair.
  struct Case {
    NotificationAction action;
    Actions offered;
  };
  for (const Case& c : {
           Case{NotificationAction::OpenWindow,
                {"default", "Open Glimmerbox", "open-window", "Open Glimmerbox"}},
           Case{NotificationAction::ShowDetails, {"default", "Show details", "show-details", "Show details"}},
           Case{NotificationAction::None, {"default", "Open Glimmerbox"}},
       }) {
    ASSERT_TRUE(test::runTask(loop, notifier.show("Glimmerbox", "text", c.action)));
    EXPECT_EQ(server->received().back().actions, c.offered);
  }
  // Still one notification, replaced in place each time.
  const auto notes = server->received();
  EXPECT_EQ(notes[1].replacesId, notes[0].id);
  // The third notification names the id of the first, so the id stays the same through the
  // replacements.
  EXPECT_EQ(notes[2].replacesId, notes[0].id);
}

TEST_F(NotificationActions, AChosenActionOrAClickOnTheNotificationReachesTheHandler) {
  struct Case {
    NotificationAction offered;
    const char* key;
    NotificationAction chosen;
  };
  // A click on the notification itself gives the action it was shown with, the same as its button.
  // With None there is no button, and the click falls back to OpenWindow.
  for (const Case& c : {
           Case{NotificationAction::OpenWindow, "open-window", NotificationAction::OpenWindow},
           Case{NotificationAction::OpenWindow, "default", NotificationAction::OpenWindow},
           Case{NotificationAction::ShowDetails, "show-details", NotificationAction::ShowDetails},
           Case{NotificationAction::ShowDetails, "default", NotificationAction::ShowDetails},
           Case{NotificationAction::None, "default", NotificationAction::OpenWindow},
       }) {
    showAndChoose(c.offered, c.key);
    EXPECT_EQ(waitForChoice(), c.chosen) << c.key;
  }
}

}  // namespace
}  // namespace gbx::platform
