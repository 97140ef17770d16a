/*
 * Checks the one line that sums up an AppState for the tray. Table cases start from the same
 * signed-in state with two watched folders, change a few fields and compare the result of
 * trayStatusLine. Several conditions can hold at once, so the cases also fix which one wins: being
 * signed out beats a pause or an upload, and a pause beats an upload or being offline.
 */
#include "ui/controller/view/tray_status.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace gbx::ui {
namespace {

// Built on the first call and then shared. The fixed locale and zone keep the expected texts
// independent of the machine's settings.
const DateTexts& dates() {
  static const DateTexts texts = *DateTexts::create("en_US", "UTC");
  return texts;
}

// Repeats one path, because the line depends on the number of entries: two equal paths still read
// "Watching 2 folders".
AppState signedInWatching(std::size_t folders) {
  AppState s;
  s.authChecked = true;
  s.isAuthenticated = true;
  s.watcherRunning = true;
  s.screenshotDirs.assign(folders, "/home/ada/Desktop");
  return s;
}

TEST(TrayStatus, TheFirstRuleThatAppliesGivesTheLine) {
  struct Case {
    const char* name;
    std::function<void(AppState&)> change;
    const char* line;
  };
  const Case cases[] = {
      {"watching two folders", [](AppState&) {}, "Watching 2 folders"},
      {"watching one folder", [](AppState& s) { s.screenshotDirs.resize(1); }, "Watching 1 folder"},
      {"a watcher upload", [](AppState& s) { s.uploadInProgress = true; }, "Uploading 1 of 1…"},
      {"the third of a batch of five",
       [](AppState& s) {
         s.uploadInProgress = true;
         s.uploadBatchRunning = true;
         // Supplies both numbers of "3 of 5"; an upload outside a batch reads "1 of 1".
         s.uploadBatchPosition = BatchPosition{3, 5};
       },
       "Uploading 3 of 5…"},
      {"a batch between two files (the bar is not moving)",
       [](AppState& s) {
         // The position alone does not count: without uploadInProgress the line goes back to the
         // folders.
         s.uploadBatchRunning = true;
         s.uploadBatchPosition = BatchPosition{3, 5};
       },
       "Watching 2 folders"},
      {"signed out while the watcher runs",
       [](AppState& s) {
         s.isAuthenticated = false;
         s.uploadInProgress = true;
       },
       "Signed out"},
      {"the session not checked yet",
       [](AppState& s) {
         // Until the session has been checked, a false isAuthenticated must not be reported as
         // "Signed out".
         s.authChecked = false;
         s.isAuthenticated = false;
         s.watcherRunning = false;
       },
       "Not watching"},
      {"signed in, watcher stopped", [](AppState& s) { s.watcherRunning = false; }, "Not watching"},
      {"paused until resumed, while an upload ends",
       [](AppState& s) {
         s.uploadsPaused = true;
         s.uploadInProgress = true;
       },
       "Paused until resumed"},
      {"offline with two waiting",
       [](AppState& s) {
         s.serviceOffline = true;
         // Being offline shows only when something waits; with a count of zero the next case
         // expects the usual folder line.
         s.waitingUploads = 2;
       },
       "Offline — 2 waiting"},
      {"offline with nothing waiting", [](AppState& s) { s.serviceOffline = true; }, "Watching 2 folders"},
      {"paused while offline",
       [](AppState& s) {
         s.serviceOffline = true;
         s.waitingUploads = 2;
         s.uploadsPaused = true;
       },
       "Paused until resumed"},
      {"held by the plan",
       [](AppState& s) {
         s.uploadsHeldByPlan = true;
         s.waitingUploads = 1;
       },
       "Held by your plan — 1 waiting"},
      {"signed out while paused",
       [](AppState& s) {
         s.isAuthenticated = false;
         s.uploadsPaused = true;
       },
       "Signed out"},
  };
  for (const Case& c : cases) {
    // A new state for each case, so no flag set by one reaches the next.
    AppState state = signedInWatching(2);
    c.change(state);
    EXPECT_EQ(trayStatusLine(state, dates()), c.line) << c.name;
  }
}

TEST(TrayStatus, ATimedPauseSaysWhenItEnds) {
  AppState state = signedInWatching(2);
  state.uploadsPaused = true;
  state.uploadsPausedUntil = 1'766'000'000'000;  // Dec 17, 2025, 19:33 UTC
  const std::string line = trayStatusLine(state, dates());
  EXPECT_EQ(line, "Paused until " + dates().recentUpload(*state.uploadsPausedUntil));
  // The expected text above comes from the same formatter, so this pins the actual time: 19:33 UTC
  // on a twelve-hour clock.
  EXPECT_NE(line.find("7:33"), std::string::npos) << line;
}

TEST(TrayStatus, TheStartingStateSaysNothingItDoesNotKnow) {
  EXPECT_EQ(trayStatusLine(AppState{}, dates()), "Not watching");
  AppState checked;
  checked.authChecked = true;
  EXPECT_EQ(trayStatusLine(checked, dates()), "Signed out");
}

}  // namespace
}  // namespace gbx::ui
