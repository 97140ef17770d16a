// The settings view's switches, buttons and the navigation.
#include <gtest/gtest.h>

#include <fstream>

#include "integration/controller/controller_rig.hpp"
#include "support/unprivileged_scope.hpp"

namespace gbx::test {
namespace {

// Reads the file byte for byte. A file that cannot be opened gives an empty string, so a search in
// the result fails without a throw.
std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A missing or malformed file gives a discarded value, not an exception. When the file is a valid
// object, indexing the returned temporary with an absent key gives null, which equals neither true
// nor false, so a preference that was never saved fails the check.
Json savedPreferences(const ControllerRig& rig) {
  std::ifstream in(rig.dataDir / "preferences.json");
  return Json::parse(in, nullptr, false);
}

// Settles after the change because a flip can set off further work, such as a permission request
// or a save, that the callers check next.
void flip(ControllerRig& rig, const std::string& id, bool on) {
  rig.dom.userSetChecked(id, on);
  rig.settle();
}

struct Switch {
  const char* id;
  const char* key;
  // A pointer to member lets one test body read a different flag for each case, as
  // rig.state().*s.field.
  bool ui::AppState::*field;
  // The value expected at start with no preferences file. The test flips away from it first, so a
  // wrong default would make the first flip no change at all.
  bool initial;
};

// GoogleTest finds this by argument-dependent lookup and uses it to name the case in a failure.
// Without it the struct would be printed as raw bytes.
void PrintTo(const Switch& s, std::ostream* out) {
  *out << s.id;
}

class PreferenceSwitch : public ::testing::TestWithParam<Switch> {};

TEST_P(PreferenceSwitch, IsSetInTheStateAndSavedEachTime) {
  const Switch& s = GetParam();
  ControllerRig rig;
  // Lets the notifications case turn on without a permission request.
  rig.notifier.granted = true;
  rig.start();
  ASSERT_EQ(rig.state().*s.field, s.initial);

  flip(rig, s.id, !s.initial);
  EXPECT_EQ(rig.state().*s.field, !s.initial);
  EXPECT_EQ(rig.dom.checked(s.id), !s.initial);
  EXPECT_EQ(savedPreferences(rig)[s.key], !s.initial);

  // Going back to the default is written out too: auto-sync-toggle goes from true to false to
  // true, and the file must then hold true, not drop the key.
  flip(rig, s.id, s.initial);
  EXPECT_EQ(savedPreferences(rig)[s.key], s.initial);
}

INSTANTIATE_TEST_SUITE_P(
    Switches, PreferenceSwitch,
    ::testing::Values(
        Switch{"notifications-toggle", "notificationsEnabled", &ui::AppState::notificationsEnabled, false},
        Switch{"watcher-autostart-toggle", "watcherAutostart", &ui::AppState::watcherAutostart, false},
        Switch{"hide-to-tray-toggle", "hideToTrayOnClose", &ui::AppState::hideToTrayOnClose, true},
        Switch{"auto-sync-toggle", "autoSyncNewScreenshots", &ui::AppState::autoSyncNewScreenshots, true},
        Switch{"review-backlog-toggle", "reviewBacklogOnLaunch", &ui::AppState::reviewBacklogOnLaunch, true}),
    [](const auto& param) {
      std::string name = param.param.id;
      // GoogleTest accepts only letters, digits and underscores in these names, so
      // "auto-sync-toggle" becomes "autosynctoggle". The names must also stay unique within the
      // suite.
      std::erase(name, '-');
      return name;
    });

TEST(Settings, SwitchesKeepTheirValuesAcrossARestart) {
  ControllerRig first;
  first.start();
  flip(first, "auto-sync-toggle", false);
  flip(first, "watcher-autostart-toggle", true);

  ControllerRig second;
  // The second rig has its own data folder, which must hold the copied file before start() for the
  // saved values to be picked up.
  std::filesystem::create_directories(second.dataDir);
  std::filesystem::copy_file(first.dataDir / "preferences.json", second.dataDir / "preferences.json");
  second.start();
  EXPECT_FALSE(second.dom.checked("auto-sync-toggle"));
  EXPECT_TRUE(second.dom.checked("watcher-autostart-toggle"));
  EXPECT_TRUE(second.host.watcherRunning);
}

TEST(Settings, NotificationsAskForPermissionAndARefusalLeavesThemOff) {
  struct Case {
    bool granted;
    const char* answer;
    bool enabled;
    int requests;
  };
  // In the first case permission is already granted, so no request is made and the "denied" answer
  // is never used. In the other three one request is made, and only "granted" turns the switch on;
  // "default" counts as a refusal.
  for (const Case c : {Case{true, "denied", true, 0}, Case{false, "granted", true, 1},
                       Case{false, "denied", false, 1}, Case{false, "default", false, 1}}) {
    ControllerRig rig;
    rig.notifier.granted = c.granted;
    rig.notifier.requestAnswer = c.answer;
    rig.start();
    flip(rig, "notifications-toggle", true);
    EXPECT_EQ(rig.state().notificationsEnabled, c.enabled) << c.answer;
    EXPECT_EQ(rig.dom.checked("notifications-toggle"), c.enabled) << c.answer;
    // A refusal is saved as an explicit false, not left out of the file.
    EXPECT_EQ(savedPreferences(rig)["notificationsEnabled"], c.enabled) << c.answer;
    EXPECT_EQ(rig.notifier.requests, c.requests) << c.answer;
  }
}

// The switch flipped while permission checks are still unanswered: whatever
// order the answers come in, the last flip decides the switch, the state and
// the file.
TEST(Settings, ALatePermissionAnswerNeverUndoesALaterFlip) {
  struct Answer {
    // Position in the order the checks were asked, counting from 0. Only a flip to on asks, so on,
    // off, on gives checks 0 and 1.
    std::size_t query;
    bool granted;
  };
  struct Case {
    const char* name;
    std::vector<bool> flips;
    std::vector<Answer> answers;
    bool enabled;
  };
  // In the last case check 1 is granted first and turns notifications on. Check 0 then comes back
  // as not granted, but it belongs to a flip that has since been replaced, so the switch must stay
  // on.
  const Case cases[] = {
      {"on, off, then the answer", {true, false}, {{0, true}}, false},
      {"on, off, on, answered in order", {true, false, true}, {{0, true}, {1, true}}, true},
      {"on, off, on, the first answer last", {true, false, true}, {{1, true}, {0, false}}, true},
  };
  for (const Case& c : cases) {
    ControllerRig rig;
    rig.start();
    rig.notifier.holdQueries = true;
    // Makes a stale answer show itself: if the late "not granted" were acted on, the permission
    // request that follows would be refused and turn the switch off.
    rig.notifier.requestAnswer = "denied";
    for (const bool on : c.flips) {
      flip(rig, "notifications-toggle", on);
    }
    // The answers below are given by index, so the number of waiting checks has to match before
    // any is answered.
    ASSERT_EQ(rig.notifier.heldQueries(), c.answers.size()) << c.name;
    for (const Answer& answer : c.answers) {
      rig.notifier.answerQuery(answer.query, answer.granted);
      rig.settle();
    }
    EXPECT_EQ(rig.state().notificationsEnabled, c.enabled) << c.name;
    EXPECT_EQ(rig.dom.checked("notifications-toggle"), c.enabled) << c.name;
    EXPECT_EQ(savedPreferences(rig)["notificationsEnabled"], c.enabled) << c.name;
  }
}

TEST(StartAtLogin, TheSwitchWritesAndRemovesTheAutostartEntryAndIsNoPreference) {
  ControllerRig rig;
  rig.start();
  const auto entry = rig.loginStart.entryPath();
  EXPECT_FALSE(rig.dom.checked("start-at-login-toggle"));

  flip(rig, "start-at-login-toggle", true);
  EXPECT_TRUE(rig.dom.checked("start-at-login-toggle"));
  ASSERT_TRUE(std::filesystem::exists(entry));
  // The newline is part of the match, so the line must end right after --background.
  EXPECT_NE(readText(entry).find("Exec=/usr/bin/glimmerbox-desktop --background\n"), std::string::npos);
  const Json saved = savedPreferences(rig);
  // Either result is fine: no preferences file at all, which parses as discarded, or a file
  // without this key. The discarded test comes first so that contains() is only asked of a parsed
  // value.
  EXPECT_TRUE(saved.is_discarded() || !saved.contains("startAtLogin")) << saved;

  flip(rig, "start-at-login-toggle", false);
  EXPECT_FALSE(rig.dom.checked("start-at-login-toggle"));
  EXPECT_FALSE(std::filesystem::exists(entry));
}

// At each start the switch shows the entry as it is on disk, whatever the last
// run left: an entry the user deleted by hand shows the switch off.
TEST(StartAtLogin, TheSwitchFollowsTheEntryOnDiskAtEachStart) {
  // Declared outside the blocks so that it outlives all three rigs. Each block destroys its rig
  // before the next one starts on the same home, as a real restart would.
  TempDir home;
  {
    ControllerRig first(RigOptions{.home = home.path()});
    first.start();
    flip(first, "start-at-login-toggle", true);
  }
  {
    ControllerRig second(RigOptions{.home = home.path()});
    second.start();
    EXPECT_TRUE(second.dom.checked("start-at-login-toggle"));
    // Removed after the second run has already shown the switch on, so only a fresh look at the
    // disk can make the third run show it off.
    std::filesystem::remove(second.loginStart.entryPath());
  }
  ControllerRig third(RigOptions{.home = home.path()});
  third.start();
  EXPECT_FALSE(third.state().startAtLogin);
  EXPECT_FALSE(third.dom.checked("start-at-login-toggle"));
}

TEST(StartAtLogin, AFolderThatCannotBeWrittenLeavesTheSwitchOffAndSaysWhy) {
  using std::filesystem::perms;
  ControllerRig rig;
  rig.seedSession();  // error reports are sent for a signed-in user
  rig.start();
  const auto folder = rig.loginStart.entryPath().parent_path();
  std::filesystem::create_directories(folder);
  // Others need the execute bit on each parent folder to reach the target. Without it the attempt
  // would fail on the way there, not at the folder under test.
  std::filesystem::permissions(rig.dir.path(), perms::owner_all | perms::others_exec);
  std::filesystem::permissions(rig.configHome, perms::owner_all | perms::others_exec);
  // Nobody has write permission here, not even the owner, so creating the entry fails while the
  // folder can still be read and entered.
  std::filesystem::permissions(
      folder, perms::owner_read | perms::owner_exec | perms::others_read | perms::others_exec);
  {
    // Root ignores missing write bits, so the flip has to run without those rights. The scope ends
    // before the checks, which run with the usual ones.
    UnprivilegedScope unprivileged;
    flip(rig, "start-at-login-toggle", true);
  }
  rig.settle();
  EXPECT_FALSE(rig.state().startAtLogin);
  EXPECT_FALSE(rig.dom.checked("start-at-login-toggle"));
  EXPECT_FALSE(std::filesystem::exists(rig.loginStart.entryPath()));
  EXPECT_TRUE(rig.consoleHas("[glimmerbox] start at login could not be turned on")) << rig.consoleText.str();
  const auto reports = rig.reports("start_at_login_failed");
  ASSERT_EQ(reports.size(), 1U);
  const std::string message = reports[0]["event_data"]["error_message"];
  // The report must carry both the folder's path and the system's reason, so that it can be acted
  // on.
  EXPECT_NE(message.find(folder.string()), std::string::npos) << message;
  EXPECT_NE(message.find("Permission denied"), std::string::npos) << message;
}

// Shows the order of the steps: the state changes first, then the host is told, and the save comes
// last. A host failure therefore keeps the new state but skips the save.
TEST(Settings, HideToTrayTellsTheHostAndAFailureIsAnUnhandledRejection) {
  ControllerRig rig;
  rig.seedSession();
  rig.start();
  flip(rig, "hide-to-tray-toggle", false);
  EXPECT_FALSE(rig.host.hideToTrayOnClose);
  EXPECT_EQ(rig.host.calls().back().args, (Json{{"enabled", false}}));

  rig.host.fail("set_hide_to_tray_on_close", "hide_to_tray_on_close lock poisoned");
  flip(rig, "hide-to-tray-toggle", true);
  EXPECT_TRUE(rig.state().hideToTrayOnClose) << "the state change already made stays";
  // The false was saved by the first flip. The failed second flip leaves it there, so state and
  // file now differ.
  EXPECT_EQ(savedPreferences(rig)["hideToTrayOnClose"], false) << "not saved";
  const auto reports = rig.reports("unhandled_rejection");
  ASSERT_EQ(reports.size(), 1U);
  EXPECT_EQ(reports[0]["event_data"]["error_message"], "hide_to_tray_on_close lock poisoned");
}

TEST(Settings, NavigationShowsOneViewAtATime) {
  ControllerRig rig;
  rig.start();
  rig.dom.send({{"type", "click"}, {"id", "nav-settings-btn"}});
  EXPECT_TRUE(rig.dom.visible("view-settings"));
  EXPECT_FALSE(rig.dom.visible("view-dashboard"));
  EXPECT_TRUE(rig.dom.hasClass("nav-settings-btn", "nav-item--active"));
  EXPECT_FALSE(rig.dom.hasClass("nav-dashboard-btn", "nav-item--active"));
  rig.dom.send({{"type", "click"}, {"id", "nav-dashboard-btn"}});
  EXPECT_TRUE(rig.dom.visible("view-dashboard"));
}

// The host shows the window for either; only "Show details" changes the view.
TEST(Settings, ShowDetailsFromANotificationShowsTheDashboard) {
  ControllerRig rig;
  rig.start();
  rig.dom.send({{"type", "click"}, {"id", "nav-settings-btn"}});
  // Sent while the settings view is open, so that staying put and switching to the dashboard can
  // be told apart.
  rig.controller->notificationChosen(platform::NotificationAction::OpenWindow);
  EXPECT_TRUE(rig.dom.visible("view-settings"));
  rig.controller->notificationChosen(platform::NotificationAction::ShowDetails);
  EXPECT_TRUE(rig.dom.visible("view-dashboard"));
  EXPECT_FALSE(rig.dom.visible("view-settings"));
}

TEST(Settings, WatcherButtonStartsAndStopsAndAFailureChangesNothing) {
  ControllerRig rig;
  rig.seedSession();
  rig.start();
  rig.dom.send({{"type", "click"}, {"id", "watcher-btn"}});
  EXPECT_TRUE(rig.state().watcherRunning);
  EXPECT_TRUE(rig.dom.hasClass("watcher-card", "card--active"));
  rig.dom.send({{"type", "click"}, {"id", "watcher-btn"}});
  EXPECT_FALSE(rig.state().watcherRunning);

  // Set once the watcher has been stopped, so the next click is a start attempt and not a stop.
  rig.host.fail("start_screenshot_watcher", "No screenshot directories found");
  rig.dom.send({{"type", "click"}, {"id", "watcher-btn"}});
  rig.settle();
  EXPECT_FALSE(rig.state().watcherRunning);
  const auto reports = rig.reports("watcher_start_failed");
  ASSERT_EQ(reports.size(), 1U);
  EXPECT_EQ(reports[0]["event_data"]["error_message"], "No screenshot directories found");
}

// No session is seeded: both buttons work while signed out.
TEST(Settings, WebsiteAndQuitAskTheHost) {
  ControllerRig rig;
  rig.start();
  rig.dom.send({{"type", "click"}, {"id", "website-btn"}});
  rig.dom.send({{"type", "click"}, {"id", "quit-btn"}});
  EXPECT_EQ(rig.host.websiteRequests, 1);
  EXPECT_EQ(rig.host.quitRequests, 1);
}

TEST(PageHooks, ScriptErrorsAndRejectionsAreReported) {
  ControllerRig rig;
  // The reports checked below are sent for a signed-in user, so the session must exist before
  // start().
  rig.seedSession();
  rig.start();
  rig.dom.send({{"type", "error"},
                {"message", "Uncaught TypeError: x is undefined"},
                {"filename", "glimmerbox://localhost/assets/view.js"},
                {"lineno", 12},
                {"colno", 7},
                {"errorName", "TypeError"},
                {"errorMessage", "x is undefined"}});
  rig.dom.send({{"type", "rejection"}, {"reason", "boom"}, {"reasonType", "string"}});
  rig.settle();
  const auto errors = rig.reports("window_error");
  ASSERT_EQ(errors.size(), 1U);
  // The report takes errorMessage, "x is undefined", and not the longer message with its "Uncaught
  // TypeError:" prefix. The event carries no stack, which is reported as an empty string, not left
  // out.
  EXPECT_EQ(errors[0]["event_data"], (Json{{"error_name", "TypeError"},
                                           {"error_message", "x is undefined"},
                                           {"error_stack", ""},
                                           {"filename", "glimmerbox://localhost/assets/view.js"},
                                           {"lineno", 12},
                                           {"colno", 7}}));
  const auto rejections = rig.reports("unhandled_rejection");
  ASSERT_EQ(rejections.size(), 1U);
  // The reason becomes error_message, while reasonType keeps its name.
  EXPECT_EQ(rejections[0]["event_data"], (Json{{"error_message", "boom"}, {"reasonType", "string"}}));
}

}  // namespace
}  // namespace gbx::test
