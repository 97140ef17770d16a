// The five preference switches end to end: each one flipped in Settings is kept
// across a restart, and with Auto-sync off a new screenshot waits in the queue
// instead of being uploaded.
#include <array>

#include "e2e/scenarios/scenario_test.hpp"
#include "e2e/scenarios/screenshot_files.hpp"
#include "support/fake_notification_server.hpp"

namespace gbx::test {
namespace {

using SettingsTest = ScenarioTest;

struct Switch {
  const char* id;
  const char* key;  // in preferences.json
  bool initially;   // after the first sign-in of a fresh install
};

constexpr std::array<Switch, 5> kSwitches{{
    {"notifications-toggle", "notificationsEnabled", false},
    // The first sign-in of a fresh install turns it on.
    {"watcher-autostart-toggle", "watcherAutostart", true},
    {"hide-to-tray-toggle", "hideToTrayOnClose", true},
    {"auto-sync-toggle", "autoSyncNewScreenshots", true},
    {"review-backlog-toggle", "reviewBacklogOnLaunch", true},
}};

bool preferencesFlipped(const Json& preferences) {
  return preferences.is_object() && std::ranges::all_of(kSwitches, [&](const Switch& s) {
           return preferences.contains(s.key) && preferences[s.key] == !s.initially;
         });
}

TEST_F(SettingsTest, EachFlippedSwitchSurvivesARestartAndAutoSyncOffQueuesNewScreenshots) {
  // A notification server on the desktop: turning notifications on is granted.
  FakeNotificationServer notifications(desktop().busAddress());
  start();
  signInAsDemo();
  showSettings();
  for (const Switch& s : kSwitches) {
    waitUntil([&] { return checked(s.id) == s.initially; }, std::string(s.id) + " as a fresh install has it");
  }
  for (const Switch& s : kSwitches) {
    click(s.id);
    waitUntil([&] { return checked(s.id) != s.initially; }, std::string(s.id) + " to flip");
  }
  waitUntil([&] { return preferencesFlipped(programFile("preferences.json")); },
            "preferences.json to hold every flipped switch");

  restart();
  waitForText("auth-chip", "Signed In");
  showSettings();
  for (const Switch& s : kSwitches) {
    EXPECT_EQ(checked(s.id), !s.initially) << s.id;
  }
  // Auto-start watcher, now off, left it stopped, and the dashboard offers it.
  EXPECT_EQ(textOf("watcher-summary"), "Stopped");
  showDashboard();
  waitUntilShown("watcher-stopped");
  click("watcher-start-btn");
  waitForText("watcher-summary", "Active");
  waitUntilHidden("watcher-stopped");

  // Whether the bar ever shows from now on: it would for any upload.
  page().execute(
      "window.gbxUploadSeen = false;"
      "const bar = document.getElementById('upload-progress');"
      "new MutationObserver(() => { if (!bar.hidden) window.gbxUploadSeen = true; })"
      "  .observe(bar, { attributes: true });");
  const auto file = writeScreenshot(desktopFolder(), "Screenshot 2026-12-16 at 11.00.00.png", 0x8ec2ff);
  waitUntil(
      [&] {
        return page().execute("return document.querySelectorAll('#backlog-list .backlog-item').length;") == 1;
      },
      "the new screenshot in the queue");
  EXPECT_EQ(page().execute("return document.querySelector('#backlog-list .backlog-name').textContent;"),
            file.filename().string());
  EXPECT_EQ(page().execute("return window.gbxUploadSeen;"), false);
  EXPECT_EQ(textOf("processed-total"), "0");
  EXPECT_TRUE(receivedUploads().empty()) << serviceLog();
  EXPECT_TRUE(ledgerEntry(file).empty()) << ledgerEntry(file);
}

}  // namespace
}  // namespace gbx::test
