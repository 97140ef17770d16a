// The startup sequence: what it restores, which steps run when others fail, and
// how a session, start-up links and signed-in notifications settle the state.
#include <gtest/gtest.h>

#include <fstream>

#include "integration/controller/controller_rig.hpp"

namespace gbx::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> commandsCalled(const FakeHostApi& host) {
  std::vector<std::string> names;
  for (const auto& call : host.calls()) {
    names.push_back(call.command);
  }
  return names;
}

TEST(Startup, SignedOutStartShowsTheReminderAndListensForEverything) {
  ControllerRig rig;
  rig.host.screenshotDirs = {"/home/ada/Desktop", "/home/ada/Pictures/Screenshots"};
  rig.start();

  EXPECT_TRUE(rig.state().authChecked);
  EXPECT_FALSE(rig.state().isAuthenticated);
  EXPECT_EQ(rig.dom.text("auth-chip"), "Signed Out");
  EXPECT_TRUE(rig.dom.visible("signin-btn"));
  EXPECT_TRUE(rig.dom.visible("signin-reminder-overlay"));
  EXPECT_TRUE(rig.consoleHas("[glimmerbox] showing sign-in reminder on startup"));
  EXPECT_EQ(commandsCalled(rig.host),
            (std::vector<std::string>{"set_hide_to_tray_on_close", "get_default_screenshot_dirs",
                                      "list_recent_screenshots"}));
  EXPECT_EQ(rig.host.calls()[0].args, (Json{{"enabled", true}}));
  EXPECT_EQ(rig.host.calls()[2].args, (Json{{"maxItems", 250}, {"lookbackHours", 168}}));
  EXPECT_EQ(rig.dom.children("dirs-list").size(), 2U);
  EXPECT_EQ(rig.host.screenshotListeners(), 1U);
  EXPECT_EQ(rig.host.callbackListeners(), 1U);
  EXPECT_EQ(rig.dom.text("subscription-summary"), "Sign in to load your plan and upload allowance.");
}

TEST(Startup, StoredSessionPutsTheUserOnTheChipAndLoadsThePlan) {
  ControllerRig rig;
  rig.seedSession();
  rig.start();

  EXPECT_TRUE(rig.state().isAuthenticated);
  EXPECT_EQ(rig.dom.text("auth-chip"), "Signed In");
  EXPECT_EQ(rig.dom.text("signed-in-as"), "Signed in as Ada Lovelace");
  EXPECT_TRUE(rig.dom.visible("signed-in-as"));
  EXPECT_TRUE(rig.dom.hidden("signin-reminder-overlay"));
  EXPECT_EQ(rig.dom.text("subscription-plan"), "Pro");
  EXPECT_EQ(rig.dom.text("subscription-usage"), "12/500 used");
  EXPECT_EQ(rig.dom.text("subscription-summary"), "Active · user@example.com");
  EXPECT_TRUE(rig.dom.hasClass("subscription-status-badge", "subscription-status-badge--ok"));
}

TEST(Startup, PreferencesAndHistoryAreRestored) {
  ControllerRig rig;
  fs::create_directories(rig.dataDir);
  std::ofstream(rig.dataDir / "preferences.json")
      << R"({"hideToTrayOnClose":false,"reviewBacklogOnLaunch":false,"notificationsEnabled":true})";
  const std::int64_t now = rig.loop.now();
  std::ofstream(rig.dataDir / "upload-history.json") << Json{{"uploadHistory",
                                                              {{"version", 1},
                                                               {"byPath",
                                                                {{"/home/ada/desktop/a.png",
                                                                  {{"filePath", "/home/ada/Desktop/a.png"},
                                                                   {"status", "uploaded"},
                                                                   {"uploadedAt", now - 5000},
                                                                   {"lastAttemptAt", now - 5000},
                                                                   {"attempts", 1}}},
                                                                 {"/home/ada/desktop/b.png",
                                                                  {{"filePath", "/home/ada/Desktop/b.png"},
                                                                   {"status", "uploaded"},
                                                                   {"uploadedAt", now - 1000},
                                                                   {"lastAttemptAt", now - 1000},
                                                                   {"attempts", 1}}},
                                                                 {"/home/ada/desktop/c.png",
                                                                  {{"filePath", "/home/ada/Desktop/c.png"},
                                                                   {"status", "failed"},
                                                                   {"lastAttemptAt", now - 100},
                                                                   {"attempts", 1},
                                                                   {"lastError", "x"}}}}}}}};
  rig.start();

  EXPECT_FALSE(rig.state().hideToTrayOnClose);
  EXPECT_FALSE(rig.dom.checked("hide-to-tray-toggle"));
  EXPECT_TRUE(rig.dom.checked("notifications-toggle"));
  EXPECT_EQ(rig.host.calls()[0].args, (Json{{"enabled", false}}));
  EXPECT_EQ(rig.host.count("list_recent_screenshots"), 0) << "no scan when the preference is off";
  EXPECT_EQ(rig.dom.text("processed-total"), "2");
  ASSERT_EQ(rig.state().recentUploadLog.size(), 2U);
  EXPECT_EQ(rig.state().recentUploadLog[0].name, "a.png") << "oldest first";
  EXPECT_EQ(rig.state().recentUploadLog[1].path, "/home/ada/Desktop/b.png");
  EXPECT_EQ(rig.state().lastSyncTs, now - 1000);
}

// Which steps fail, and what must still have happened afterwards.
struct FailingStep {
  const char* name;
  std::function<void(ControllerRig&)> breakIt;
  int initFailures;
};

void PrintTo(const FailingStep& step, std::ostream* out) {
  *out << step.name;
}

class StartupStepFails : public ::testing::TestWithParam<FailingStep> {};

TEST_P(StartupStepFails, TheOtherStepsStillRunAndEachFailureIsReported) {
  ControllerRig rig;
  rig.seedSession();
  GetParam().breakIt(rig);
  rig.start();

  EXPECT_TRUE(rig.state().isAuthenticated) << "the session check ran";
  EXPECT_EQ(rig.dom.text("subscription-plan"), "Pro");
  EXPECT_EQ(rig.host.screenshotListeners(), 1U);
  EXPECT_EQ(rig.host.callbackListeners(), 1U);
  int consoleFailures = 0;
  for (const auto& line : rig.consoleLines()) {
    consoleFailures += line.rfind("[glimmerbox] init failed", 0) == 0 ? 1 : 0;
  }
  EXPECT_EQ(consoleFailures, GetParam().initFailures);
  EXPECT_EQ(static_cast<int>(rig.reports("init_failed").size()), GetParam().initFailures);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, StartupStepFails,
    ::testing::Values(
        FailingStep{"HideToTray",
                    [](ControllerRig& r) { r.host.fail("set_hide_to_tray_on_close", "lock poisoned"); }, 1},
        FailingStep{"Folders",
                    [](ControllerRig& r) { r.host.fail("get_default_screenshot_dirs", "no home folder"); },
                    1},
        FailingStep{"Preferences",
                    [](ControllerRig& r) { fs::create_directories(r.dataDir / "preferences.json"); }, 1},
        // Pruning, the recent uploads and the counters all need the ledger.
        FailingStep{"History",
                    [](ControllerRig& r) { fs::create_directories(r.dataDir / "upload-history.json"); }, 2}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(Startup, WatcherAutostartStartsTheWatcherEvenSignedOut) {
  ControllerRig rig;
  fs::create_directories(rig.dataDir);
  std::ofstream(rig.dataDir / "preferences.json") << R"({"watcherAutostart":true})";
  rig.start();
  EXPECT_TRUE(rig.host.watcherRunning);
  EXPECT_TRUE(rig.state().watcherRunning);
  EXPECT_EQ(rig.dom.text("watcher-btn"), "Stop watcher");
  // The screenshot listener came first: nothing the watcher announces is missed.
  EXPECT_EQ(rig.host.screenshotListeners(), 1U);
}

}  // namespace
}  // namespace gbx::test
