/*
 * Checks what the page shows for a given AppState and which patches get it there. A test changes
 * the store through set, the attached renderer patches the page model before set returns, and the
 * test reads elements back by id or inspects the patches. Unchanged elements are left out, check
 * boxes aside, until forget makes the renderer write them again. Rows added with addRows render
 * along with the built-in ones, and an exception from a render comes out of set.
 */
#include <gtest/gtest.h>

#include <utility>

#include "render_fixture.hpp"
#include "unit/controller/sample_instant.hpp"

namespace gbx::ui {
namespace {

using RenderTest = RenderFixture;

TEST_F(RenderTest, PageLoadShowsTheSignedOutDashboard) {
  // Nothing is set here: these are the results of a default AppState together with the page's own
  // markup.
  EXPECT_EQ(dom.text("auth-chip"), "Signed Out");
  EXPECT_FALSE(dom.hasClass("auth-chip", "auth-chip--ok"));
  EXPECT_TRUE(dom.visible("signin-btn"));
  EXPECT_TRUE(dom.visible("signin-email-btn"));
  EXPECT_TRUE(dom.hidden("signout-btn"));
  EXPECT_TRUE(dom.hidden("signed-in-as"));
  EXPECT_FALSE(dom.visible("upload-progress"));
  for (const char* overlay : {"ignore-confirm-overlay", "image-preview-overlay", "email-signin-overlay",
                              "signin-reminder-overlay", "subscription-alert-overlay"}) {
    EXPECT_FALSE(dom.visible(overlay)) << overlay;
  }
  EXPECT_TRUE(dom.visible("view-dashboard"));
  EXPECT_FALSE(dom.visible("view-settings"));
  EXPECT_TRUE(dom.hasClass("nav-dashboard-btn", "nav-item--active"));
  EXPECT_FALSE(dom.hasClass("nav-settings-btn", "nav-item--active"));
  EXPECT_EQ(dom.text("watcher-summary"), "Stopped");
  EXPECT_FALSE(dom.hasClass("watcher-card", "card--active"));
  EXPECT_EQ(dom.text("processed-total"), "0");
  EXPECT_EQ(dom.text("last-sync-time"), "No sync yet");
  EXPECT_EQ(dom.text("watcher-btn"), "Start watcher");
  EXPECT_FALSE(dom.disabled("watcher-btn"));
  EXPECT_FALSE(dom.checked("notifications-toggle"));
  EXPECT_FALSE(dom.checked("watcher-autostart-toggle"));
  EXPECT_TRUE(dom.checked("hide-to-tray-toggle"));
  EXPECT_TRUE(dom.checked("auto-sync-toggle"));
  EXPECT_TRUE(dom.checked("review-backlog-toggle"));
  EXPECT_EQ(dom.children("dirs-list"), Json::array());
  EXPECT_FALSE(dom.hidden("recent-uploads-empty"));
  EXPECT_TRUE(dom.hidden("recent-uploads-list"));
}

TEST_F(RenderTest, SignedInStateDrivesTheChipTheButtonsAndTheUserLine) {
  struct Case {
    bool signedIn;
    const char* label;
    const char* line;
    bool lineHidden;
  };
  // The line shows only with both a sign-in and a label. Its text follows the label alone: the
  // signed-out row still writes Signed in as Ann Lee, but hides it.
  const Case cases[] = {
      {true, "Ann Lee", "Signed in as Ann Lee", false},
      {true, "", "", true},
      {false, "Ann Lee", "Signed in as Ann Lee", true},
      {true, "User (abcdef12)", "Signed in as User (abcdef12)", false},
      {false, "", "", true},
  };
  for (const Case& c : cases) {
    set([&](AppState& s) {
      s.isAuthenticated = c.signedIn;
      s.signedInUserLabel = c.label;
    });
    SCOPED_TRACE(std::string(c.signedIn ? "signed in, " : "signed out, ") + "label \"" + c.label + "\"");
    EXPECT_EQ(dom.text("signed-in-as"), c.line);
    EXPECT_EQ(dom.hidden("signed-in-as"), c.lineHidden);
    EXPECT_EQ(dom.text("auth-chip"), c.signedIn ? "Signed In" : "Signed Out");
    EXPECT_EQ(dom.hasClass("auth-chip", "auth-chip--ok"), c.signedIn);
    EXPECT_EQ(dom.hidden("signin-btn"), c.signedIn);
    EXPECT_EQ(dom.hidden("signin-email-btn"), c.signedIn);
    EXPECT_EQ(dom.hidden("signout-btn"), !c.signedIn);
  }
}

TEST_F(RenderTest, TheGoogleSignInErrorShowsUnderTheButtonsWhileSignedOut) {
  struct Case {
    bool signedIn;
    const char* error;
    bool hidden;
  };
  for (const Case c :
       {Case{false, "Port taken.", false}, Case{false, "", true}, Case{true, "Port taken.", true}}) {
    set([&](AppState& s) {
      s.isAuthenticated = c.signedIn;
      s.googleSignInError = c.error;
    });
    EXPECT_EQ(dom.text("signin-error"), c.error) << c.signedIn << c.error;
    EXPECT_EQ(dom.hidden("signin-error"), c.hidden) << c.signedIn << c.error;
  }
}

TEST_F(RenderTest, RunningWatcherShowsThePulsingDotAndTheStopButton) {
  set([](AppState& s) { s.watcherRunning = true; });
  EXPECT_TRUE(dom.hasClass("watcher-card", "card--active"));
  // The dot is an empty span in front of the text node, so text() still reads Active; stopping
  // must remove the span, not just change the text.
  EXPECT_EQ(dom.children("watcher-summary"),
            Json::parse(R"([{"tag":"span","classes":["watcher-pulse"]},{"tag":"#text","text":"Active"}])"));
  EXPECT_EQ(dom.text("watcher-summary"), "Active");
  EXPECT_EQ(dom.text("watcher-btn"), "Stop watcher");
  EXPECT_FALSE(dom.disabled("watcher-btn"));

  set([](AppState& s) { s.watcherRunning = false; });
  EXPECT_FALSE(dom.hasClass("watcher-card", "card--active"));
  EXPECT_EQ(dom.children("watcher-summary"), Json::parse(R"([{"tag":"#text","text":"Stopped"}])"));
  EXPECT_EQ(dom.text("watcher-btn"), "Start watcher");
}

TEST_F(RenderTest, ActiveViewShowsOneViewAndMarksItsNavigationButton) {
  // The state starts on the dashboard, so each turn is a real change and both directions are
  // covered.
  for (const View view : {View::Settings, View::Dashboard, View::Settings}) {
    set([view](AppState& s) { s.activeView = view; });
    const bool dashboard = view == View::Dashboard;
    EXPECT_EQ(dom.hidden("view-dashboard"), !dashboard);
    EXPECT_EQ(dom.hidden("view-settings"), dashboard);
    EXPECT_EQ(dom.hasClass("nav-dashboard-btn", "nav-item--active"), dashboard);
    EXPECT_EQ(dom.hasClass("nav-settings-btn", "nav-item--active"), !dashboard);
    EXPECT_TRUE(dom.hidden("view-history"));
  }
}

TEST_F(RenderTest, ProgressSectionFollowsTheBar) {
  struct Case {
    bool animating;
    double progress;
    bool hidden;
    bool active;
    bool complete;
    const char* label;
    const char* width;
  };
  // The bar's width is limited to 0 to 100 but not rounded, while the label is rounded but has no
  // upper limit: 42.5 gives 43% and a width of 42.5%, 130 gives 130% and a width of 100%. Idle at
  // zero or below hides the section, idle at 100 or above marks it complete, and idle at 42 shows
  // it with neither class.
  const Case cases[] = {
      {true, 8, false, true, false, "Uploading... 8%", "8%"},
      {true, 42, false, true, false, "Uploading... 42%", "42%"},
      {true, 42.5, false, true, false, "Uploading... 43%", "42.5%"},
      {true, 100, false, true, false, "Uploading... 100%", "100%"},
      {false, 100, false, false, true, "Upload complete", "100%"},
      {false, 0, true, false, false, "Uploading...", "0%"},
      {true, 0, false, true, false, "Uploading... 0%", "0%"},
      {false, 42, false, false, false, "Upload complete", "42%"},
      {false, -5, true, false, false, "Uploading...", "0%"},
      {true, 130, false, true, false, "Uploading... 130%", "100%"},
      {false, 130, false, false, true, "Upload complete", "100%"},
  };
  for (const Case& c : cases) {
    set([&](AppState& s) {
      s.uploadInProgress = c.animating;
      s.uploadProgress = c.progress;
    });
    SCOPED_TRACE(std::string(c.animating ? "animating at " : "idle at ") + std::to_string(c.progress));
    EXPECT_EQ(dom.hidden("upload-progress"), c.hidden);
    EXPECT_EQ(dom.hasClass("upload-progress", "upload-progress--active"), c.active);
    EXPECT_EQ(dom.hasClass("upload-progress", "upload-progress--complete"), c.complete);
    EXPECT_EQ(dom.text("upload-progress-label"), c.label);
    EXPECT_EQ(dom.style("upload-progress-fill", "width"), c.width);
  }
}

TEST_F(RenderTest, LastSyncShowsTheTimeOrNoSyncYet) {
  // DateTexts would write 0 as a date in 1970, so the renderer has to catch it first and treat it
  // like no value.
  const std::pair<std::optional<std::int64_t>, const char*> cases[] = {
      {kFriday, "03/07/2025 4:05PM"},
      {0, "No sync yet"},
      {kFriday + 60'000, "03/07/2025 4:06PM"},
      {std::nullopt, "No sync yet"},
  };
  for (const auto& [ts, text] : cases) {
    set([ts = ts](AppState& s) { s.lastSyncTs = ts; });
    EXPECT_EQ(dom.text("last-sync-time"), text);
  }
}

TEST_F(RenderTest, ProcessedTotalIsWrittenInDecimal) {
  set([](AppState& s) { s.processedTotal = 12345; });
  EXPECT_EQ(dom.text("processed-total"), "12345");
}

TEST_F(RenderTest, EachSwitchFollowsItsOwnPreference) {
  struct Case {
    const char* id;
    bool AppState::*field;
  };
  const Case cases[] = {
      {"notifications-toggle", &AppState::notificationsEnabled},
      {"watcher-autostart-toggle", &AppState::watcherAutostart},
      {"hide-to-tray-toggle", &AppState::hideToTrayOnClose},
      {"auto-sync-toggle", &AppState::autoSyncNewScreenshots},
      {"review-backlog-toggle", &AppState::reviewBacklogOnLaunch},
  };
  for (const Case& flipped : cases) {
    // A copy, because the comparison below needs the values from before the flip. Flips add up: a
    // preference stays flipped while the next rows run.
    const AppState before = store.getState();
    set([&](AppState& s) { s.*flipped.field = !(s.*flipped.field); });
    for (const Case& c : cases) {
      EXPECT_EQ(dom.checked(c.id), store.getState().*c.field) << "after flipping " << flipped.id;
      // The ids are compared as pointers, which works because both come from the same table.
      EXPECT_EQ(store.getState().*c.field, c.id == flipped.id ? !(before.*c.field) : before.*c.field);
    }
  }
}

TEST_F(RenderTest, SwitchTheUserFlippedFollowsTheStateAgainAtTheNextRender) {
  // userSetChecked sends a change message, and DomModel refuses to send with no handler, so this
  // one takes the message and saves nothing.
  dom.onMessage([](const Json&) {});
  dom.userSetChecked("notifications-toggle", true);
  // The change was not saved, so the state still says off; any later render puts the switch back.
  set([](AppState& s) { s.processedTotal = 1; });
  EXPECT_FALSE(dom.checked("notifications-toggle"));
}

TEST_F(RenderTest, DirectoryListIsRebuiltOnlyWhenTheListChanges) {
  set([](AppState& s) { s.screenshotDirs = {"/home/ann/Desktop", "/home/ann/Pictures/Screenshots"}; });
  EXPECT_EQ(
      dom.children("dirs-list"),
      Json::parse(
          R"([{"tag":"li","text":"/home/ann/Desktop"},{"tag":"li","text":"/home/ann/Pictures/Screenshots"}])"));

  set([](AppState& s) { s.screenshotDirs = {"/home/ann/Desktop", "/home/ann/Pictures/Screenshots"}; });
  // The list was assigned again with equal contents. The render still made a batch, since check
  // boxes are written each time, so back() is the batch of that render.
  for (const Json& patch : dom.applied().back()) {
    EXPECT_NE(patch["id"], "dirs-list");
  }

  // Joined with "|" these two lists read the same; they are still different lists.
  set([](AppState& s) { s.screenshotDirs = {"/a|b"}; });
  set([](AppState& s) { s.screenshotDirs = {"/a", "b"}; });
  // Fails if the renderer compares joined text, since the page would then keep the single item
  // /a|b.
  EXPECT_EQ(dom.children("dirs-list"), Json::parse(R"([{"tag":"li","text":"/a"},{"tag":"li","text":"b"}])"));
}

TEST_F(RenderTest, RecentUploadsAreListedNewestFirstWithLocalTimes) {
  set([](AppState& s) {
    // The log is given oldest first and shown in reverse. 86'400'000 ms is one day, so the older
    // entry falls on Thursday at the same local time.
    s.recentUploadLog = {{"old.png", "/d/old.png", kFriday - 86'400'000},
                         {"<b>new</b>.png", "/d/<b>new</b>.png", kFriday}};
  });
  EXPECT_TRUE(dom.hidden("recent-uploads-empty"));
  EXPECT_FALSE(dom.hidden("recent-uploads-list"));
  EXPECT_EQ(dom.children("recent-uploads-list"), Json::parse(R"([
    {"tag":"li","classes":["recent-upload-item"],"children":[
      {"tag":"span","classes":["recent-upload-name"],"text":"<b>new</b>.png"},
      {"tag":"span","classes":["recent-upload-time"],"text":"Fri, Mar 7, 4:05\u202fPM"}]},
    {"tag":"li","classes":["recent-upload-item"],"children":[
      {"tag":"span","classes":["recent-upload-name"],"text":"old.png"},
      {"tag":"span","classes":["recent-upload-time"],"text":"Thu, Mar 6, 4:05\u202fPM"}]}
  ])"));

  set([](AppState& s) { s.recentUploadLog.clear(); });
  EXPECT_FALSE(dom.hidden("recent-uploads-empty"));
  EXPECT_TRUE(dom.hidden("recent-uploads-list"));
}

TEST_F(RenderTest, OnlyWhatChangedReachesThePage) {
  set([](AppState& s) { s.processedTotal = 1; });
  EXPECT_EQ(lastPatchesButChecked(), Json::parse(R"([{"op":"text","id":"processed-total","text":"1"}])"));

  set([](AppState& s) {
    s.uploadInProgress = true;
    s.uploadProgress = 8;
  });
  set([](AppState& s) { s.uploadProgress = 18; });
  // From 8 to 18 the section stays visible and active, so neither hidden nor a class is sent
  // again.
  EXPECT_EQ(lastPatchesButChecked(), Json::parse(R"([
    {"op":"text","id":"upload-progress-label","text":"Uploading... 18%"},
    {"op":"style","id":"upload-progress-fill","name":"width","value":"18%"}
  ])"));
}

TEST_F(RenderTest, ForgetWritesEveryElementAgain) {
  // Drops what the renderer remembers having written; the patches come with the next render, so a
  // change follows.
  renderer.forget();
  set([](AppState& s) { s.processedTotal = 1; });
  // processedTotal does not affect the chip, so a patch for the chip can only come from forget.
  bool chipWritten = false;
  for (const Json& patch : dom.applied().back()) {
    chipWritten = chipWritten || patch["id"] == "auth-chip";
  }
  EXPECT_TRUE(chipWritten);
}

TEST_F(RenderTest, AListBuiltFromInputsIsBuiltAndSentOnlyWhenTheyChange) {
  int builds = 0;
  bool failNext = false;
  renderer.addRows([&](const AppState& s, PatchWriter& out) {
    // The second argument is the list's input: the builder runs when it differs from the one
    // remembered from the last successful build.
    out.childrenFrom("backlog-list", Json(s.backlogPaths), [&] {
      ++builds;
      // exchange reads the flag and clears it, so one build fails and the next succeeds.
      if (std::exchange(failNext, false)) {
        throw std::runtime_error("the build failed");
      }
      Json items = Json::array();
      for (const auto& path : s.backlogPaths) {
        items.push_back({{"tag", "li"}, {"text", path}});
      }
      return items;
    });
  });
  const auto listSends = [&] {
    int sends = 0;
    for (const Json& patches : dom.applied()) {
      for (const Json& patch : patches) {
        sends += patch["id"] == "backlog-list" && patch["op"] == "children" ? 1 : 0;
      }
    }
    return sends;
  };
  set([](AppState& s) { s.backlogPaths = {"/d/a.png"}; });
  EXPECT_EQ(builds, 1);
  EXPECT_EQ(listSends(), 1);
  set([](AppState& s) { s.uploadProgress = 18; });
  // uploadProgress is not an input of the list, so this render neither builds nor sends it.
  EXPECT_EQ(builds, 1);
  EXPECT_EQ(listSends(), 1);

  // A build that throws is tried again at the next render.
  failNext = true;
  // The exception leaves through setState, but the state keeps the new path. The inputs must not
  // be remembered at this point, or the next render would take the list as up to date and leave
  // a.png on the page.
  EXPECT_THROW(set([](AppState& s) { s.backlogPaths = {"/d/b.png"}; }), std::runtime_error);
  set([](AppState& s) { s.uploadProgress = 27; });
  EXPECT_EQ(dom.children("backlog-list"), Json::parse(R"([{"tag":"li","text":"/d/b.png"}])"));

  // A reloaded page gets the list again.
  const int sends = listSends();
  renderer.forget();
  set([](AppState& s) { s.uploadProgress = 35; });
  // backlogPaths did not change; forget alone makes the list go out once more.
  EXPECT_EQ(listSends(), sends + 1);
}

TEST_F(RenderTest, AddedRowsRenderWithTheOwnOnesAndAWrongIdFailsTheChange) {
  renderer.addRows([](const AppState& s, PatchWriter& out) {
    out.text("subscription-summary", s.isAuthenticated ? "Loading" : "Signed out");
  });
  set([](AppState& s) { s.isAuthenticated = true; });
  EXPECT_EQ(dom.text("subscription-summary"), "Loading");
  EXPECT_EQ(dom.text("auth-chip"), "Signed In");

  // The misspelt id names no element, so DomModel throws, and set passes the error on instead of
  // dropping the row silently.
  renderer.addRows([](const AppState&, PatchWriter& out) { out.text("subscription-summmary", "typo"); });
  EXPECT_THROW(set([](AppState& s) { s.isAuthenticated = false; }), std::logic_error);
}

}  // namespace
}  // namespace gbx::ui
