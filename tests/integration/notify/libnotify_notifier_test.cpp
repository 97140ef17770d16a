#include "platform/notify/libnotify_notifier.hpp"

#include <gtest/gtest.h>

#include "core/virtual_loop.hpp"
#include "support/fake_notification_server.hpp"
#include "support/private_session_bus.hpp"
#include "unit/session/run_task.hpp"

namespace gbx::platform {
namespace {

class LibnotifyNotifierTest : public ::testing::Test {
 protected:
  void SetUp() override {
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
  const auto shown = test::runTask(loop, notifier.show("Glimmerbox", "Screenshot uploaded successfully."));
  ASSERT_FALSE(shown.has_value());
  EXPECT_FALSE(shown.error().empty());
}

TEST_F(LibnotifyNotifierTest, WithAServerPermissionIsGrantedAndEachNotificationReplacesTheLast) {
  test::FakeNotificationServer server(bus.address());
  LibnotifyNotifier notifier(loop, "Glimmerbox", "/icons/glimmerbox.png");
  EXPECT_TRUE(test::runTask(loop, notifier.isPermissionGranted()));
  EXPECT_EQ(test::runTask(loop, notifier.requestPermission()), "granted");

  EXPECT_TRUE(test::runTask(loop, notifier.show("Glimmerbox", "Screenshot uploaded successfully.")));
  EXPECT_TRUE(
      test::runTask(loop, notifier.show("Glimmerbox", "Screenshot upload failed. Open app for details.")));

  const auto notes = server.received();
  ASSERT_EQ(notes.size(), 2U);
  EXPECT_EQ(notes[0].appName, "Glimmerbox");
  EXPECT_EQ(notes[0].icon, "/icons/glimmerbox.png");
  EXPECT_EQ(notes[0].summary, "Glimmerbox");
  EXPECT_EQ(notes[0].body, "Screenshot uploaded successfully.");
  EXPECT_EQ(notes[0].replacesId, 0U);
  EXPECT_EQ(notes[1].body, "Screenshot upload failed. Open app for details.");
  EXPECT_EQ(notes[1].replacesId, notes[0].id);
}

}  // namespace
}  // namespace gbx::platform
