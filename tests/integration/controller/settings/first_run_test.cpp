// A new user's first sign-in starts the watcher and says which folders it
// watches; signed in and not watching, the dashboard offers to start it.
#include <gtest/gtest.h>

#include <fstream>

#include "integration/controller/controller_rig.hpp"

namespace gbx::test {
// Named, not anonymous: the test files of a program are compiled together.
namespace first_run_test {

// Parsing has exceptions turned off, so a missing or malformed file gives a discarded value
// instead of a throw. A comparison with an expected object then fails as an ordinary expectation.
Json savedPreferences(const ControllerRig& rig) {
  std::ifstream in(rig.dataDir / "preferences.json");
  return Json::parse(in, nullptr, false);
}

// Opens the email form, submits the rig's own credentials and settles before returning, so a
// caller can check the outcome of the sign-in straight away.
void signInWithEmail(ControllerRig& rig) {
  rig.dom.send({{"type", "click"}, {"id", "signin-email-btn"}});
  rig.dom.send(
      {{"type", "email-submit"}, {"email", ControllerRig::kEmail}, {"password", ControllerRig::kPassword}});
  rig.settle();
}

// The two folders are those the first test puts in screenshotDirs, in the same order and joined by
// "and". Change both together.
constexpr const char* kNotice =
    "Glimmerbox uploads new screenshots from /home/ada/Desktop and /srv/shots. Change this in Settings.";

TEST(FirstRun, TheFirstSignInTurnsAutoStartOnSavesItStartsWatchingAndSaysWhere) {
  ControllerRig rig;
  rig.host.screenshotDirs = {"/home/ada/Desktop", "/srv/shots"};
  rig.start();
  EXPECT_FALSE(rig.host.watcherRunning);
  EXPECT_TRUE(rig.dom.hidden("watch-notice"));

  signInWithEmail(rig);
  EXPECT_TRUE(rig.host.watcherRunning);
  // The count covers the rig's whole life, so the same check after the second sign-in also proves
  // that no further start was requested.
  EXPECT_EQ(rig.host.count("start_screenshot_watcher"), 1);
  EXPECT_TRUE(rig.dom.checked("watcher-autostart-toggle"));
  // Compares the whole file, not just one key: the first sign-in writes the auto-start choice and
  // leaves the other preferences out.
  EXPECT_EQ(savedPreferences(rig), (Json{{"watcherAutostart", true}}));
  EXPECT_TRUE(rig.dom.visible("watch-notice"));
  EXPECT_EQ(rig.dom.text("watch-notice-text"), kNotice);
  EXPECT_TRUE(rig.dom.hidden("watcher-stopped"));

  // A new screenshot now goes straight up.
  rig.host.emitScreenshot(rig.putOnDesktop("Screenshot 1.png"));
  rig.settle(std::chrono::milliseconds(700));
  EXPECT_EQ(rig.uploads().size(), 1U);

  rig.dom.send({{"type", "click"}, {"id", "watch-notice-dismiss"}});
  EXPECT_TRUE(rig.dom.hidden("watch-notice"));

  // Signing out and in again is not a first sign-in.
  rig.dom.send({{"type", "click"}, {"id", "signout-btn"}});
  rig.settle();
  signInWithEmail(rig);
  EXPECT_TRUE(rig.dom.hidden("watch-notice"));
  EXPECT_EQ(rig.host.count("start_screenshot_watcher"), 1) << "still running";
}

TEST(FirstRun, TheNextRunShowsNoNoticeAndStartsTheWatcherFromTheSavedChoice) {
  ControllerRig first;
  first.start();
  signInWithEmail(first);
  // Stops here if the first run was not treated as one, since a hidden notice in the second run
  // would then prove nothing.
  ASSERT_TRUE(first.dom.visible("watch-notice"));

  RigOptions options;
  ControllerRig second(options);
  // The copy has to be in place before start(), and copy_file does not create the folder it copies
  // into.
  std::filesystem::create_directories(second.dataDir);
  std::filesystem::copy_file(first.dataDir / "preferences.json", second.dataDir / "preferences.json");
  second.start();
  // Checked before anyone signs in: the saved true is enough to start the watcher.
  EXPECT_TRUE(second.host.watcherRunning);
  signInWithEmail(second);
  EXPECT_TRUE(second.dom.hidden("watch-notice"));
}

TEST(FirstRun, AUserWithSavedPreferencesKeepsWhatTheyChose) {
  // Any saved choice, even one about something else, means the user has chosen.
  for (const Json& saved : {Json{{"watcherAutostart", false}}, Json{{"hideToTrayOnClose", true}}}) {
    ControllerRig rig;
    rig.setPreferences(saved);
    rig.start();
    signInWithEmail(rig);
    EXPECT_FALSE(rig.host.watcherRunning) << saved.dump();
    EXPECT_FALSE(rig.state().watcherAutostart) << saved.dump();
    // Sign-in must add no key here. With only hideToTrayOnClose saved, watcherAutostart stays at
    // its default of false and stays out of the file.
    EXPECT_EQ(savedPreferences(rig), saved);
    EXPECT_TRUE(rig.dom.hidden("watch-notice"));
    // Signed in and not watching: the dashboard says so and offers to start.
    EXPECT_TRUE(rig.dom.visible("watcher-stopped")) << saved.dump();
  }
}

// Flipping an unrelated switch while signed out already saves a preference, and that is enough for
// the later sign-in not to count as the first.
TEST(FirstRun, AChoiceMadeBeforeTheFirstSignInIsKept) {
  ControllerRig rig;
  rig.start();
  rig.dom.userSetChecked("auto-sync-toggle", false);
  rig.settle();
  signInWithEmail(rig);
  EXPECT_FALSE(rig.host.watcherRunning);
  EXPECT_TRUE(rig.dom.hidden("watch-notice"));
}

TEST(FirstRun, ASessionFoundAtStartIsNotAFirstSignIn) {
  ControllerRig rig;
  rig.seedSession();
  rig.start();
  // Guards the checks below: without a restored session they would pass simply because nobody is
  // signed in.
  ASSERT_TRUE(rig.state().isAuthenticated);
  EXPECT_FALSE(rig.host.watcherRunning);
  EXPECT_TRUE(rig.dom.hidden("watch-notice"));
  EXPECT_FALSE(std::filesystem::exists(rig.dataDir / "preferences.json"));
}

TEST(WatcherOffer, SignedInAndNotWatchingTheDashboardOffersToStartWatching) {
  ControllerRig rig;
  rig.setPreferences({{"watcherAutostart", false}});
  rig.start();
  EXPECT_TRUE(rig.dom.hidden("watcher-stopped")) << "signed out: nothing to offer yet";

  signInWithEmail(rig);
  ASSERT_TRUE(rig.dom.visible("watcher-stopped"));
  // The failure stays in force until heal() is called for the same command, so the first click
  // fails and the second succeeds.
  rig.host.fail("start_screenshot_watcher", "inotify limit reached");
  rig.dom.send({{"type", "click"}, {"id", "watcher-start-btn"}});
  rig.settle();
  EXPECT_TRUE(rig.dom.visible("watcher-stopped")) << "a start that failed changes nothing";
  EXPECT_EQ(rig.reports("watcher_start_failed").size(), 1U);

  rig.host.heal("start_screenshot_watcher");
  rig.dom.send({{"type", "click"}, {"id", "watcher-start-btn"}});
  EXPECT_TRUE(rig.host.watcherRunning);
  EXPECT_TRUE(rig.dom.hidden("watcher-stopped"));
  EXPECT_FALSE(rig.state().watcherAutostart) << "starting now is not a saved choice";

  // This button stops the running watcher, which brings the offer back.
  rig.dom.send({{"type", "click"}, {"id", "watcher-btn"}});
  EXPECT_TRUE(rig.dom.visible("watcher-stopped"));
}

}  // namespace first_run_test
}  // namespace gbx::test
