// The startup sequence: what it restores, which steps run when others fail, and
// how a session, start-up links and signed-in notifications settle the state.
#include <gtest/gtest.h>

#include <fstream>

#include "integration/controller/controller_rig.hpp"

namespace gbx::test {
namespace {

namespace fs = std::filesystem;

// Keeps the calls in the order they were made, so comparing the result with a list also fails on
// an extra, missing or reordered host command.
std::vector<std::string> commandsCalled(const FakeHostApi& host) {
  std::vector<std::string> names;
  for (const auto& call : host.calls()) {
    names.push_back(call.command);
  }
  return names;
}

// No session is seeded, so the check ends with an answer and nobody signed in: authChecked true,
// isAuthenticated false. The fake host's folders are set before start() because startup asks for
// them there, and both end up in the folder list.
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
  // The whole sequence is compared, so any further host command made during startup breaks this
  // test. The argument checks below index into the same order: calls()[0] is the tray setting and
  // calls()[2] the backlog scan.
  EXPECT_EQ(commandsCalled(rig.host),
            (std::vector<std::string>{"set_hide_to_tray_on_close", "get_default_screenshot_dirs",
                                      "list_recent_screenshots"}));
  EXPECT_EQ(rig.host.calls()[0].args, (Json{{"enabled", true}}));
  // The backlog scan is bounded twice: at most 250 files, and no further back than 168 hours,
  // which is seven days.
  EXPECT_EQ(rig.host.calls()[2].args, (Json{{"maxItems", 250}, {"lookbackHours", 168}}));
  EXPECT_EQ(rig.dom.children("dirs-list").size(), 2U);
  EXPECT_EQ(rig.host.screenshotListeners(), 1U);
  EXPECT_EQ(rig.host.callbackListeners(), 1U);
  EXPECT_EQ(rig.dom.text("subscription-summary"), "Sign in to load your plan and upload allowance.");
}

// The session has to be stored before start(), since that is when the session check reads it. The
// plan texts show that the check's answer also leads on to loading the subscription.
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
  // The stream is a temporary: it is destroyed at the end of this statement, which flushes and
  // closes the file, so startup reads complete JSON.
  std::ofstream(rig.dataDir / "preferences.json")
      << R"({"hideToTrayOnClose":false,"reviewBacklogOnLaunch":false,"notificationsEnabled":true})";
  // The records are dated from the loop's own clock and a few seconds old. Fixed dates could fall
  // to the pruning that startup does before it restores the history.
  const std::int64_t now = rig.loop.now();
  // The keys are in lower case while filePath keeps the capital in "Desktop". The path expected in
  // the log further down has that capital, so it must come from filePath and not from the key.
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
  // The stored false reaches the host as the very first command, so the preferences are read
  // before the tray setting is passed on.
  EXPECT_EQ(rig.host.calls()[0].args, (Json{{"enabled", false}}));
  EXPECT_EQ(rig.host.count("list_recent_screenshots"), 0) << "no scan when the preference is off";
  // Two of the three records count: c.png failed, so it adds nothing to the total and has no place
  // in the log.
  EXPECT_EQ(rig.dom.text("processed-total"), "2");
  ASSERT_EQ(rig.state().recentUploadLog.size(), 2U);
  EXPECT_EQ(rig.state().recentUploadLog[0].name, "a.png") << "oldest first";
  EXPECT_EQ(rig.state().recentUploadLog[1].path, "/home/ada/Desktop/b.png");
  // The last sync is the newest upload, b.png at now - 1000. The failed attempt on c.png is later,
  // at now - 100, but does not count as a sync.
  EXPECT_EQ(rig.state().lastSyncTs, now - 1000);
}

// Which steps fail, and what must still have happened afterwards.
struct FailingStep {
  // Used both as the suffix of the generated test's name and as the printed form of the parameter.
  const char* name;
  // Runs on a rig that already has a session but has not started, so the fault is in place before
  // the first startup step.
  std::function<void(ControllerRig&)> breakIt;
  // How many failures the broken step causes. The same number is expected of the console lines and
  // of the reports, so a failure that reaches just one of the two is caught.
  int initFailures;
};

// GoogleTest finds this function through the parameter's type. Without it a failing case would be
// described by the raw bytes of the struct.
void PrintTo(const FailingStep& step, std::ostream* out) {
  *out << step.name;
}

class StartupStepFails : public ::testing::TestWithParam<FailingStep> {};

// Whichever step is broken, the session, the plan and both listeners must come out as in an
// undisturbed start. The failures are then counted, so that one swallowed silently or reported
// twice also fails the test.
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
    // rfind with position 0 can match at the start of the line alone, so this is a "starts with"
    // test; a line that quotes the text further in is not counted.
    consoleFailures += line.rfind("[glimmerbox] init failed", 0) == 0 ? 1 : 0;
  }
  EXPECT_EQ(consoleFailures, GetParam().initFailures);
  EXPECT_EQ(static_cast<int>(rig.reports("init_failed").size()), GetParam().initFailures);
}

// Two cases make a host command fail. The other two put a folder where a JSON file is expected, so
// the read fails, which differs from a file that is simply absent. The last argument names each
// test after its case; GoogleTest accepts letters, digits and underscores there, and the names
// must differ from each other.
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
  // The watcher announces a file the moment it runs: only a listener that
  // already exists hears it.
  const std::string path = rig.putOnDesktop("Screenshot 1.png");
  // The hook is set before start(), as the watcher starts in there. It holds the rig by reference
  // and its own copy of the path.
  rig.host.whenWatcherStarts = [&rig, path] { rig.host.emitScreenshot(path); };
  rig.start();
  EXPECT_TRUE(rig.host.watcherRunning);
  EXPECT_TRUE(rig.state().watcherRunning);
  EXPECT_EQ(rig.dom.text("watcher-btn"), "Stop watcher");
  // The screenshot listener came first: nothing the watcher announces is missed.
  EXPECT_EQ(rig.host.screenshotListeners(), 1U);
  EXPECT_EQ(rig.state().backlogPaths, std::vector<std::string>{path}) << "signed out: queued for review";
}

// The session check can wait minutes (a keyring waiting for an unlock nobody
// sees, refresh retries). Meanwhile the watcher runs and the listeners are in
// place; a screenshot announced then waits for the check's answer and follows
// the usual rule: uploaded when somebody is signed in, queued when not.
TEST(Startup, NothingWaitsBehindTheSessionCheckButTheScreenshotsThatNeedItsAnswer) {
  struct Case {
    const char* name;
    bool session;
  };
  for (const Case c : {Case{"signed in", true}, Case{"signed out", false}}) {
    // Adds the case's name to each failure in this round of the loop, as the line numbers are the
    // same for both.
    SCOPED_TRACE(c.name);
    ControllerRig rig;
    if (c.session) {
      rig.seedSession();
    }
    rig.setPreferences({{"watcherAutostart", true}});
    // From here credential reads wait until releaseReads(). This has to come before start(), or
    // the session check would be over before anything could be observed behind it.
    rig.credentials.holdReads(rig.loop);
    rig.start();
    // Makes sure that the check really hangs on a read. Otherwise the expectations that follow
    // would describe an ordinary finished start.
    ASSERT_GT(rig.credentials.heldReads(), 0U);
    EXPECT_FALSE(rig.state().authChecked) << "the check is still waiting";
    EXPECT_TRUE(rig.host.watcherRunning);
    EXPECT_EQ(rig.host.screenshotListeners(), 1U);
    EXPECT_EQ(rig.host.callbackListeners(), 1U);

    const std::string path = rig.putOnDesktop("Screenshot 1.png");
    rig.host.emitScreenshot(path);
    // Announced twice while the answer is missing: after the release this must still give one
    // upload, or one entry in the queue, and not two.
    rig.host.emitScreenshot(path);
    // Two seconds are well past the 700 ms an upload waits before sending, so a file that ignored
    // the pending check would have been sent by now.
    rig.settle(std::chrono::seconds(2));
    EXPECT_TRUE(rig.state().backlogPaths.empty()) << "not queued as if signed out";
    EXPECT_TRUE(rig.uploads().empty()) << "not sent without a session";

    rig.credentials.releaseReads();
    // The first settle lets the check finish without time passing; the two seconds further down
    // then cover the wait before the upload.
    rig.settle();
    EXPECT_TRUE(rig.state().authChecked);
    EXPECT_EQ(rig.state().isAuthenticated, c.session);
    rig.settle(std::chrono::seconds(2));
    if (c.session) {
      EXPECT_EQ(rig.uploads().size(), 1U);
      EXPECT_TRUE(rig.state().backlogPaths.empty());
      EXPECT_EQ(rig.ledgerEntry(path)["status"], "uploaded");
    } else {
      EXPECT_TRUE(rig.uploads().empty());
      EXPECT_EQ(rig.state().backlogPaths, std::vector<std::string>{path});
    }
    EXPECT_EQ(rig.host.screenshotListeners(), 1U);
  }
}

// A browser sign-in started as a click on "Sign in with Google" starts it;
// gives the URL the browser comes back to the listener with.
std::string browserSignInCallback(ControllerRig& rig) {
  // Runs the beginning of the sign-in to its end, so that the opener has recorded the URL and the
  // session service knows of a sign-in in progress.
  runTask(rig.loop,
          rig.services.session().beginOAuthSignInWithRedirect(
              "http://127.0.0.1:38965/auth/callback?platform=desktop&return_to=glimmerbox%3A%2F%2Fauth%2F"
              "callback"));
  const std::string& opened = rig.opener.opened.back();
  // 15 is the length of "code_challenge=", so at points to the first character of the value, which
  // runs up to the next '&'. Were it the last parameter, find would give npos and substr would
  // stop at the end of the string.
  const auto at = opened.find("code_challenge=") + 15;
  // The code is minted for the challenge found in the opened URL, which ties it to this very
  // sign-in. A code for another challenge would not fit the verifier that the session service
  // holds.
  const std::string code =
      rig.auth.mintCode(ControllerRig::kEmail, opened.substr(at, opened.find('&', at) - at));
  return "http://127.0.0.1:38965/auth/callback?platform=desktop&return_to=glimmerbox%3A%2F%2Fauth%2Fcallback&"
         "code=" +
         code;
}

// A browser sign-in whose callback arrives while the session check waits is
// taken in, and completes once the session is readable.
TEST(Startup, ACallbackThatArrivesDuringTheSessionCheckSignsIn) {
  ControllerRig rig;
  // The sign-in is begun before the reads are held, so it runs through undisturbed; what waits
  // later is startup's own reading.
  const std::string callback = browserSignInCallback(rig);
  rig.credentials.holdReads(rig.loop);
  rig.start();
  ASSERT_GT(rig.credentials.heldReads(), 0U);
  ASSERT_EQ(rig.host.callbackListeners(), 1U) << "listening while the check waits";
  rig.host.emitOauthCallback(callback);
  rig.settle();
  // The callback has been delivered but is not acted on yet. Without the release below, the user
  // would stay signed out.
  EXPECT_FALSE(rig.state().isAuthenticated);

  rig.credentials.releaseReads();
  rig.settle();
  EXPECT_TRUE(rig.state().isAuthenticated);
  EXPECT_EQ(rig.dom.text("signed-in-as"), "Signed in as Ada Lovelace");
  EXPECT_TRUE(rig.dom.hidden("signin-reminder-overlay"));
  EXPECT_EQ(rig.dom.text("subscription-plan"), "Pro");
  // The wait for the session must not be mistaken for a failed callback, even though the sign-in
  // completes in the end.
  EXPECT_TRUE(rig.reports("auth_callback_failed").empty());
}

// The host keeps a callback URL that came before anybody listened (the page
// still loading): startup takes it in once it listens.
TEST(Startup, ACallbackFromBeforeTheListenerExistedSignsIn) {
  ControllerRig rig;
  // Emitted before start(), when no callback listener exists. The event itself reaches nobody, so
  // the sign-in can succeed only through the URL that the host kept.
  rig.host.emitOauthCallback(browserSignInCallback(rig));
  rig.start();
  EXPECT_TRUE(rig.state().isAuthenticated);
  EXPECT_EQ(rig.dom.text("signed-in-as"), "Signed in as Ada Lovelace");
}

}  // namespace
}  // namespace gbx::test
