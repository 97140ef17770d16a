#include "ui/controller/view/tray_status.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace gbx::ui {
namespace {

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
         s.uploadBatchSize = 5;
         s.uploadBatchPosition = 3;
       },
       "Uploading 3 of 5…"},
      {"a batch between two files (the bar is not moving)",
       [](AppState& s) {
         s.uploadBatchRunning = true;
         s.uploadBatchSize = 5;
         s.uploadBatchPosition = 3;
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
         s.authChecked = false;
         s.isAuthenticated = false;
         s.watcherRunning = false;
       },
       "Not watching"},
      {"signed in, watcher stopped", [](AppState& s) { s.watcherRunning = false; }, "Not watching"},
  };
  for (const Case& c : cases) {
    AppState state = signedInWatching(2);
    c.change(state);
    EXPECT_EQ(trayStatusLine(state), c.line) << c.name;
  }
}

TEST(TrayStatus, TheStartingStateSaysNothingItDoesNotKnow) {
  EXPECT_EQ(trayStatusLine(AppState{}), "Not watching");
  AppState checked;
  checked.authChecked = true;
  EXPECT_EQ(trayStatusLine(checked), "Signed out");
}

}  // namespace
}  // namespace gbx::ui
