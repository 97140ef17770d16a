// Uploads that wait: failures for now sent again by themselves (and final ones
// not), the waits between tries, what sends them at once, the pause, the plan
// that holds them, sign-out, and the fields the history keeps for them.
#include <gtest/gtest.h>

#include <fstream>

#include "integration/controller/controller_rig.hpp"
#include "ui/controller/upload/retry_backoff.hpp"

namespace gbx::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;
using Shown = std::vector<std::pair<std::string, std::string>>;

// Puts a file on the rig's desktop and announces it as a new screenshot. Nothing is awaited here,
// so the caller has to settle the rig before looking at requests or at the ledger. The returned
// path is the key of the file's ledger entry.
std::string saveShot(ControllerRig& rig, const std::string& name) {
  const std::string path = rig.putOnDesktop(name);
  rig.host.emitScreenshot(path);
  return path;
}

// The upload of a new screenshot fails with a 503 and waits.
std::string failFirstTry(ControllerRig& rig, const std::string& name) {
  // The answer is scripted before the screenshot is announced, because the upload starts as soon
  // as the loop runs. It serves one request, so the next try gets the normal answer.
  rig.api.scriptAnswer("/api/screenshots", {503, R"({"error":"busy"})"});
  const std::string path = saveShot(rig, name);
  // Long enough for the first try to fail, and far below the shortest first wait of 24 s, so the
  // upload is still waiting on return.
  rig.settle(milliseconds(700));
  return path;
}

// Takes the default status and changes the two fields that describe a blocked plan. Tests lift the
// block by setting the default status again.
Json planBlockedStatus() {
  Json status = defaultSubscriptionStatus();
  status["subscription"]["status"] = "past_due";
  status["subscription"]["can_upload"] = false;
  return status;
}

// Writes upload-history.json as another build left it.
void writeLedgerFile(const ControllerRig& rig, const Json& byPath) {
  // The ledger is written before the rig starts, so the folder may not exist yet, and an ofstream
  // does not create one.
  std::filesystem::create_directories(rig.dataDir);
  // The stream is a temporary: it is flushed and closed at the end of this statement, so the whole
  // file is on disk before the controller reads it.
  std::ofstream(rig.dataDir / "upload-history.json")
      << Json{{"uploadHistory", {{"version", 1}, {"byPath", byPath}}}}.dump();
}

// The step is 30 s doubled once per retry and held at 15 minutes, and the random value moves the
// wait between 0.8 and 1.2 times the step. For count 2 the step is 120 s, so the wait lies between
// 96 s and 144 s.
TEST(RetryWait, DoublesFrom30SecondsTo15MinutesWithinItsSpread) {
  struct Case {
    std::int64_t retryCount;
    milliseconds step;
  };
  // Count 5 would double to 960 s and is the first one cut to 900 s. A count of 40 stays at that
  // step, and a negative count, which a damaged ledger could hold, is treated like 0.
  const std::vector<Case> cases{{0, seconds(30)},  {1, seconds(60)}, {2, seconds(120)}, {3, seconds(240)},
                                {4, seconds(480)}, {5, minutes(15)}, {40, minutes(15)}, {-1, seconds(30)}};
  for (const auto& [count, step] : cases) {
    const auto shortest = ui::retryWait(count, 0.0);
    const auto longest = ui::retryWait(count, 0.999999);
    // Compared exactly, in whole milliseconds: 30 s gives 24,000 ms.
    EXPECT_EQ(shortest, milliseconds(static_cast<std::int64_t>(static_cast<double>(step.count()) * 0.8)))
        << count;
    // A random value just under 1 comes close to the upper end without passing it: at most 36 s
    // for a 30 s step. For the largest steps kLongestRetryWait may be the tighter bound.
    EXPECT_LE(longest, std::min<milliseconds>(milliseconds(static_cast<std::int64_t>(step.count() * 1.2)),
                                              ui::kLongestRetryWait))
        << count;
    EXPECT_GT(longest, shortest) << count;
    EXPECT_LE(ui::retryWait(count, 0.5), ui::kLongestRetryWait) << count;
  }
  // A Retry-After is waited out as asked, up to an hour.
  EXPECT_EQ(ui::retryWait(0, 0.0, seconds(120)), seconds(120));
  // A Retry-After of zero counts as a real answer, not as a missing one. Without it, count 3 would
  // wait at least 192 s.
  EXPECT_EQ(ui::retryWait(3, 0.9, seconds(0)), seconds(0));
  EXPECT_EQ(ui::retryWait(0, 0.0, seconds(86400)), minutes(60));
}

// Runs one full outage per kind of failure: the first try fails, the entry waits, the dashboard
// and one notification tell of it, and the timer sends the file again with no input from the user.
TEST(UploadRetries, EachFailureForNowWaitsAndIsSentAgainWithoutAClick) {
  struct Case {
    std::string name;
    std::function<void(ControllerRig&)> fail;
  };
  // Builds the failing step for an HTTP status. The status is captured by value because the inner
  // function runs long after this call has returned.
  const auto answer = [](int status) {
    return [status](ControllerRig& rig) {
      rig.api.scriptAnswer("/api/screenshots", {status, R"({"error":"x"})"});
    };
  };
  const std::vector<Case> cases{
      {"500", answer(500)},
      {"502", answer(502)},
      {"503", answer(503)},
      {"599", answer(599)},
      {"408", answer(408)},
      {"425", answer(425)},
      {"429", answer(429)},
      {"connection cut",
       [](ControllerRig& rig) {
         // The connection breaks in the middle of the request, so there is no HTTP status to judge
         // by. It must be handled like a 5xx.
         rig.apiProxy->script("/api/screenshots", {ProxyFault::Kind::CutRequest, 10, {}});
       }},
  };
  for (const auto& c : cases) {
    RigOptions options;
    // The connection cut needs the proxy. The other cases go through it too, so that all of them
    // take the same route.
    options.apiThroughProxy = true;
    ControllerRig rig(options);
    rig.setPreferences({{"notificationsEnabled", true}});
    rig.startSignedIn();
    c.fail(rig);
    const std::string path = saveShot(rig, "Screenshot 1.png");
    rig.settle(milliseconds(700));
    EXPECT_TRUE(rig.api.acceptedUploads().empty()) << c.name;
    const Json entry = rig.ledgerEntry(path);
    EXPECT_EQ(entry["status"], "failed") << c.name;
    // retryCount counts the retries already made, not the tries: it is 0 after the first failure
    // and picks the 30 s step.
    EXPECT_EQ(entry["retryCount"], 0) << c.name;
    // retryAt is a point in time in milliseconds, counted from the failed try. The same random
    // value goes into the expected wait, so the match is exact.
    EXPECT_EQ(entry["retryAt"],
              entry["lastAttemptAt"].get<std::int64_t>() + ui::retryWait(0, rig.retryRandom).count())
        << c.name;
    // An HTTP error that may pass is shown as being offline too, although the service did answer.
    EXPECT_TRUE(rig.state().serviceOffline) << c.name;
    EXPECT_EQ(rig.dom.text("upload-state-text"), "Offline — 1 screenshot waiting") << c.name;
    EXPECT_TRUE(rig.dom.visible("upload-state")) << c.name;
    EXPECT_EQ(rig.notifier.shown,
              (Shown{{"Glimmerbox", "Offline — screenshots will be uploaded when the connection is back."}}))
        << c.name << ": no failure notification, one for the outage";

    // Takes the loop past the first wait. The scripted failure has been used up, so this second
    // try is accepted.
    rig.settle(seconds(31));
    EXPECT_EQ(rig.api.acceptedUploads(), std::vector<std::string>{"Screenshot 1.png"}) << c.name;
    const Json done = rig.ledgerEntry(path);
    EXPECT_EQ(done["status"], "uploaded") << c.name;
    // Success removes both retry fields instead of zeroing them. A leftover retryAt would make an
    // uploaded file look as if it still waits.
    EXPECT_FALSE(done.contains("retryAt")) << c.name;
    EXPECT_FALSE(done.contains("retryCount")) << c.name;
    EXPECT_EQ(rig.state().waitingUploads, 0) << c.name;
    EXPECT_TRUE(rig.dom.hidden("upload-state")) << c.name;
    EXPECT_EQ(rig.state().processedTotal, 1) << c.name;
    // The outage notification came first, so the last one is the summary of what went out after
    // it.
    EXPECT_EQ(rig.notifier.shown.back(),
              (std::pair<std::string, std::string>{"Glimmerbox", "1 screenshot uploaded."}))
        << c.name;
  }
}

TEST(UploadRetries, TheServiceStoppedAndStartedAgainIsAnOutageToo) {
  ControllerRig rig;
  rig.startSignedIn();
  // With the service stopped there is no HTTP answer at all, and the failure has to be recognised
  // from the connection.
  rig.api.stop();
  const std::string path = saveShot(rig, "Screenshot 1.png");
  rig.settle(milliseconds(700));
  EXPECT_EQ(rig.ledgerEntry(path)["retryCount"], 0);
  // The second try falls due while the service is still down. It fails, raises retryCount to 1 and
  // so moves on to the 60 s step.
  rig.settle(seconds(30));
  EXPECT_EQ(rig.ledgerEntry(path)["retryCount"], 1) << "tried again and failed again";
  rig.api.restart();
  // 72 s is 1.2 times the 60 s step, the longest the second wait can be, so the third try has gone
  // out whatever the random value.
  rig.settle(seconds(72));
  EXPECT_EQ(rig.api.acceptedUploads(), std::vector<std::string>{"Screenshot 1.png"});
}

// The counterpart of the test above: failures that a later try cannot mend leave no retryAt, no
// waiting count and no timer, and bring the ordinary failure notification instead of the outage
// one.
TEST(UploadRetries, FinalFailuresAreNotTriedAgain) {
  struct Case {
    std::string name;
    // Each case announces its own file and returns the path, because some of them fail through the
    // file and not through the service.
    std::function<std::string(ControllerRig&)> fail;
  };
  const auto answer = [](int status) {
    return [status](ControllerRig& rig) {
      rig.api.scriptAnswer("/api/screenshots", {status, R"({"error":"no"})"});
      return saveShot(rig, "Screenshot 1.png");
    };
  };
  const std::vector<Case> cases{
      {"400", answer(400)},
      {"404", answer(404)},
      {"413", answer(413)},
      {"422", answer(422)},
      {"file gone",
       [](ControllerRig& rig) {
         const std::string path = saveShot(rig, "Screenshot 1.png");
         // Removed before the loop has run, so the file is announced but gone when the upload
         // comes to read it.
         std::filesystem::remove(path);
         return path;
       }},
      {"not a picture",
       [](ControllerRig& rig) {
         const std::string path = rig.putOnDesktop("notes.txt", "hello");
         rig.host.emitScreenshot(path);
         return path;
       }},
  };
  for (const auto& c : cases) {
    ControllerRig rig;
    rig.setPreferences({{"notificationsEnabled", true}});
    rig.startSignedIn();
    const std::string path = c.fail(rig);
    rig.settle(milliseconds(700));
    // The number of requests is recorded instead of assumed, since a missing or unsuitable file
    // need not reach the service. What matters is that the number does not grow.
    const std::size_t requests = rig.uploads().size();
    const Json entry = rig.ledgerEntry(path);
    EXPECT_EQ(entry["status"], "failed") << c.name;
    EXPECT_FALSE(entry.contains("retryAt")) << c.name;
    EXPECT_EQ(rig.state().waitingUploads, 0) << c.name;
    EXPECT_TRUE(rig.dom.hidden("upload-state")) << c.name;
    EXPECT_EQ(rig.notifier.shown, (Shown{{"Glimmerbox", "Screenshot upload failed. Open app for details."}}))
        << c.name;
    // Longer than any wait the backoff could choose: the largest step with its spread is 15
    // minutes times 1.2, or 18 minutes.
    rig.settle(minutes(20));
    EXPECT_EQ(rig.uploads().size(), requests) << c.name;
    EXPECT_FALSE(rig.controller->pipeline().retries().timerRunning())
        << c.name << ": nothing waits, so no timer runs";
  }
}

TEST(UploadRetries, WaitsDoubleWithinTheirSpreadAndAskedWaitsAreKept) {
  // Near both ends of the spread. With 0.0 the three waits are 24 s, 48 s and 96 s.
  for (const double random : {0.0, 0.999}) {
    ControllerRig rig;
    rig.retryRandom = random;
    rig.startSignedIn();
    // Three failures make three waits; the fourth try finds no scripted answer left and is
    // accepted.
    for (int i = 0; i < 3; ++i) {
      rig.api.scriptAnswer("/api/screenshots", {500, "{}"});
    }
    saveShot(rig, "Screenshot 1.png");
    rig.settle(milliseconds(700));
    // Tried at once, then after the 1st, 2nd and 3rd waits, each to the millisecond.
    for (int wait = 0; wait < 3; ++wait) {
      // Stops one millisecond before the retry is due and then steps onto it. In round 0 there is
      // one request before that step and two after it, which shows that the timer fires neither
      // early nor late.
      rig.settle(ui::retryWait(wait, random) - milliseconds(1));
      EXPECT_EQ(rig.uploads().size(), static_cast<std::size_t>(wait + 1)) << random << " wait " << wait;
      rig.settle(milliseconds(1));
      EXPECT_EQ(rig.uploads().size(), static_cast<std::size_t>(wait + 2)) << random << " wait " << wait;
    }
    EXPECT_EQ(rig.api.acceptedUploads().size(), 1U) << random;
  }
  {
    ControllerRig rig;
    rig.startSignedIn();
    // The header replaces the computed wait: without it the first retry would come after 24 to 36
    // s.
    rig.api.scriptAnswer("/api/screenshots", {429, "{}", "application/json", {{"Retry-After", "120"}}});
    saveShot(rig, "Screenshot 1.png");
    rig.settle(milliseconds(700));
    rig.settle(milliseconds(119'999));
    EXPECT_EQ(rig.uploads().size(), 1U) << "the service asked for 120 s";
    rig.settle(milliseconds(1));
    EXPECT_EQ(rig.api.acceptedUploads().size(), 1U);
  }
}

// Three signs that the service can be reached again, each in its own rig. None of them lets the 24
// s or more of the first wait pass, so an accepted upload proves that the timer was not what sent
// it.
TEST(UploadRetries, TheNetworkComingBackOrAnyRequestSucceedingSendsThemAtOnce) {
  {
    ControllerRig rig;
    rig.startSignedIn();
    failFirstTry(rig, "Screenshot 1.png");
    rig.networkMonitor.connectivityFull();
    rig.settle();
    EXPECT_EQ(rig.api.acceptedUploads(), std::vector<std::string>{"Screenshot 1.png"});
  }
  {
    // A new screenshot that goes out takes the waiting one along at once.
    ControllerRig rig;
    rig.startSignedIn();
    failFirstTry(rig, "Screenshot 1.png");
    saveShot(rig, "Screenshot 2.png");
    rig.settle(milliseconds(700));
    // The new file comes first, because it is its success that releases the waiting one.
    EXPECT_EQ(rig.api.acceptedUploads(), (std::vector<std::string>{"Screenshot 2.png", "Screenshot 1.png"}));
  }
  {
    // So does a subscription refresh that succeeds.
    ControllerRig rig;
    rig.startSignedIn();
    failFirstTry(rig, "Screenshot 1.png");
    // Any successful request to the service will do, not just an upload.
    rig.controller->account().startRefresh(ui::refresh_context::authChange);
    rig.settle();
    EXPECT_EQ(rig.api.acceptedUploads(), std::vector<std::string>{"Screenshot 1.png"});
  }
}

TEST(UploadRetries, WaitingFilesGoOutOneAtATimeInTheOrderTheyWereSaved) {
  ControllerRig rig;
  rig.setPreferences({{"notificationsEnabled", true}});
  rig.startSignedIn();
  // Stopped before the first file, so that all three fail and wait together.
  rig.api.stop();
  std::vector<std::string> paths;
  // Announced in another order than they were saved.
  for (const auto& [name, savedAt] :
       std::vector<std::pair<std::string, std::int64_t>>{{"c.png", 3000}, {"a.png", 1000}, {"b.png", 2000}}) {
    const std::string path = rig.putOnDesktop(name);
    // The saved time has to be set before the announcement. The names are announced as c, a, b but
    // saved as a, b, c, so sending in the order of arrival would fail this test.
    rig.host.modifiedMs[path] = savedAt;
    rig.host.emitScreenshot(path);
    rig.settle(milliseconds(700));
  }
  EXPECT_EQ(rig.state().waitingUploads, 3);
  EXPECT_EQ(rig.dom.text("upload-state-text"), "Offline — 3 screenshots waiting");
  ASSERT_EQ(rig.notifier.shown.size(), 1U) << "one notification for the outage, none per file";

  // The service must be up before the network signal. In the other order the retry would meet a
  // stopped service and wait again.
  rig.api.restart();
  rig.networkMonitor.connectivityFull();
  rig.settle();
  EXPECT_EQ(rig.api.acceptedUploads(), (std::vector<std::string>{"a.png", "b.png", "c.png"}));
  EXPECT_EQ(rig.dom.text("processed-total"), "3");
  EXPECT_EQ(rig.dom.children("recent-uploads-list").size(), 3U);
  EXPECT_EQ(rig.notifier.shown,
            (Shown{{"Glimmerbox", "Offline — screenshots will be uploaded when the connection is back."},
                   {"Glimmerbox", "3 screenshots uploaded."}}));
  EXPECT_TRUE(rig.dom.hidden("upload-state"));
  rig.settle(seconds(5));
  EXPECT_FALSE(rig.controller->pipeline().retries().timerRunning()) << "nothing waits, so no timer runs";
}

TEST(UploadRetries, StartAndSignInTakeUpWhatTheHistorySaysWaits) {
  // Called before the rig starts, so that the controller finds the entry in its history as if an
  // earlier run had left it.
  const auto waitingLedger = [](ControllerRig& rig, const std::string& path) {
    // Due in an hour: only the start or the sign-in sends it now. An unknown
    // field of a newer build rides along.
    writeLedgerFile(rig, {{path,
                           {{"filePath", path},
                            {"status", "failed"},
                            {"lastAttemptAt", rig.loop.now()},
                            {"attempts", 1},
                            {"lastError", "API upload failed (503): {}"},
                            {"retryAt", rig.loop.now() + 3'600'000},
                            {"retryCount", 4},
                            {"laterField", {{"kept", true}}}}}});
  };
  {
    ControllerRig rig;
    const std::string path = rig.putOnDesktop("Screenshot 1.png");
    waitingLedger(rig, path);
    rig.startSignedIn();
    rig.settle();
    EXPECT_EQ(rig.api.acceptedUploads(), std::vector<std::string>{"Screenshot 1.png"});
    // The upload rewrote this entry, and the field this build knows nothing of is still in it.
    EXPECT_EQ(rig.ledgerEntry(path)["laterField"], (Json{{"kept", true}}));
  }
  {
    ControllerRig rig;
    const std::string path = rig.putOnDesktop("Screenshot 1.png");
    waitingLedger(rig, path);
    // Started without a session, so the waiting entry stays where it is until there is an account
    // to upload for.
    rig.start();
    ASSERT_FALSE(rig.state().isAuthenticated);
    // Signing in through the form takes up the waiting upload, though its retryAt is still an hour
    // away.
    rig.dom.send(
        {{"type", "email-submit"}, {"email", ControllerRig::kEmail}, {"password", ControllerRig::kPassword}});
    rig.settle();
    ASSERT_TRUE(rig.state().isAuthenticated);
    EXPECT_EQ(rig.api.acceptedUploads(), std::vector<std::string>{"Screenshot 1.png"});
  }
}

// Sign-out turns a waiting entry into a plain failed one: retryAt goes, while the status stays, so
// the file is not lost from the queue.
TEST(UploadRetries, SignOutStopsTheWaitingAndDropsTheTimers) {
  ControllerRig rig;
  rig.startSignedIn();
  const std::string path = failFirstTry(rig, "Screenshot 1.png");
  // Checked before the sign-out, since without a running timer the later check that it stopped
  // would prove nothing.
  ASSERT_TRUE(rig.controller->pipeline().retries().timerRunning());
  rig.dom.send({{"type", "click"}, {"id", "signout-btn"}});
  rig.settle();
  ASSERT_FALSE(rig.state().isAuthenticated);
  EXPECT_EQ(rig.state().waitingUploads, 0);
  EXPECT_TRUE(rig.dom.hidden("upload-state"));
  const Json entry = rig.ledgerEntry(path);
  EXPECT_EQ(entry["status"], "failed") << "the queue offers it after the next sign-in";
  EXPECT_FALSE(entry.contains("retryAt"));
  EXPECT_FALSE(rig.controller->pipeline().retries().timerRunning());
  // Well past the longest wait. The single request counted below is the first try from before the
  // sign-out.
  rig.settle(minutes(20));
  EXPECT_EQ(rig.uploads().size(), 1U);
}

// During a pause a new screenshot is recorded as waiting without being sent and without counting
// as a failure. When the pause ends it goes out by itself.
TEST(UploadPause, EachLengthHoldsNewScreenshotsUntilItsEnd) {
  struct Case {
    std::string button;
    std::optional<minutes> length;
  };
  for (const auto& c : std::vector<Case>{{"pause-30m-btn", minutes(30)}, {"pause-1h-btn", minutes(60)}}) {
    ControllerRig rig;
    rig.setPreferences({{"notificationsEnabled", true}});
    rig.startSignedIn();
    // Read before the click, because the end of the pause is this moment plus the chosen length,
    // to the millisecond.
    const std::int64_t pausedAt = rig.loop.now();
    rig.dom.send({{"type", "click"}, {"id", c.button}});
    rig.settle();
    ASSERT_TRUE(rig.state().uploadsPaused) << c.button;
    EXPECT_EQ(rig.state().uploadsPausedUntil, pausedAt + milliseconds(*c.length).count()) << c.button;
    EXPECT_TRUE(rig.dom.hidden("pause-uploads")) << c.button;
    EXPECT_TRUE(rig.dom.visible("resume-uploads-btn")) << c.button;
    // The expected text uses the rig's own date formatter, so it does not depend on how a time of
    // day is written.
    const std::string until = rig.dates.recentUpload(*rig.state().uploadsPausedUntil);
    EXPECT_EQ(rig.dom.text("upload-state-text"), "Uploads paused until " + until) << c.button;

    const std::string path = saveShot(rig, "Screenshot 1.png");
    rig.settle(seconds(5));
    EXPECT_TRUE(rig.uploads().empty()) << c.button;
    EXPECT_TRUE(rig.notifier.shown.empty()) << c.button << ": no failure, no notification";
    EXPECT_EQ(rig.dom.text("upload-state-text"), "Uploads paused until " + until + " — 1 screenshot waiting");
    // Holding the file writes its entry with one attempt, though no request was made.
    EXPECT_EQ(rig.ledgerEntry(path)["attempts"], 1);
    rig.host.emitScreenshot(path);
    rig.settle(seconds(5));
    EXPECT_EQ(rig.ledgerEntry(path)["attempts"], 1) << "counted once, not per announcement";

    // Ten seconds of the pause are gone, so this stops one second before its end. For 30 minutes:
    // 10 s plus 1789 s is 1799 s of 1800 s. The next two seconds cross the end.
    rig.settle(milliseconds(*c.length) - seconds(11));
    EXPECT_TRUE(rig.uploads().empty()) << c.button;
    rig.settle(seconds(2));
    EXPECT_FALSE(rig.state().uploadsPaused) << c.button;
    EXPECT_EQ(rig.api.acceptedUploads(), std::vector<std::string>{"Screenshot 1.png"}) << c.button;
    EXPECT_TRUE(rig.dom.hidden("upload-state")) << c.button;
    EXPECT_TRUE(rig.dom.visible("pause-uploads")) << c.button;
  }
}

TEST(UploadPause, UntilResumedHoldsUntilTheUserResumes) {
  ControllerRig rig;
  rig.startSignedIn();
  rig.dom.send({{"type", "click"}, {"id", "pause-until-resumed-btn"}});
  rig.settle();
  EXPECT_EQ(rig.dom.text("upload-state-text"), "Uploads paused until resumed");
  saveShot(rig, "b.png");
  saveShot(rig, "a.png");
  // Far beyond both timed pauses, to show that this one has no hidden end.
  rig.settle(std::chrono::hours(5));
  EXPECT_TRUE(rig.uploads().empty());
  EXPECT_FALSE(rig.controller->pipeline().retries().timerRunning()) << "a pause without an end runs no timer";
  rig.dom.send({{"type", "click"}, {"id", "resume-uploads-btn"}});
  rig.settle();
  EXPECT_EQ(rig.api.acceptedUploads().size(), 2U);
  EXPECT_FALSE(rig.state().uploadsPaused);
}

TEST(UploadPause, APauseOutlastsARestartUntilItsEnd) {
  // Declared outside both blocks, so the folder outlives the first rig and the second one finds
  // the same stored pause and history.
  TempDir home;
  std::string path;
  {
    ControllerRig rig(RigOptions{{}, false, home.path()});
    rig.startSignedIn();
    rig.dom.send({{"type", "click"}, {"id", "pause-1h-btn"}});
    rig.settle();
    path = saveShot(rig, "Screenshot 1.png");
    rig.settle(seconds(2));
    ASSERT_TRUE(rig.uploads().empty());
  }
  {
    // The next run, ten minutes on by the wall clock: still paused, and the
    // screenshot still waits.
    ControllerRig rig(RigOptions{{}, false, home.path()});
    // Shifted before the start, when the stored end of the pause is compared with the clock. The
    // end is a point in time, so the time between the two runs counts towards the pause.
    rig.loop.shiftWallClock(minutes(10));
    rig.startSignedIn();
    EXPECT_TRUE(rig.state().uploadsPaused);
    EXPECT_EQ(rig.state().waitingUploads, 1);
    rig.settle(seconds(5));
    EXPECT_TRUE(rig.uploads().empty());
    // About 50 minutes of the hour are left, so this passes the end of the pause and the
    // screenshot goes out.
    rig.settle(minutes(60));
    EXPECT_EQ(rig.api.acceptedUploads(), std::vector<std::string>{"Screenshot 1.png"});
  }
}

TEST(BlockedPlan, HeldScreenshotsAreShownCountedOnceAndGoOutWhenThePlanAllowsUploads) {
  ControllerRig rig;
  // Set before the start, so the first status the controller reads is already the blocked one.
  rig.api.setSubscriptionStatus(planBlockedStatus());
  rig.startSignedIn();
  // Closes the alert shown at the start, so that the one seen after the first screenshot is known
  // to be new.
  rig.dom.send({{"type", "click"}, {"id", "subscription-alert-close"}});

  const std::string path = saveShot(rig, "Screenshot 1.png");
  rig.settle(seconds(2));
  EXPECT_TRUE(rig.dom.visible("subscription-alert-overlay")) << "the alert once in this blocked period";
  rig.dom.send({{"type", "click"}, {"id", "subscription-alert-close"}});
  // The same file announced again, and another one.
  rig.host.emitScreenshot(path);
  rig.settle(seconds(9));
  rig.host.emitScreenshot(path);
  saveShot(rig, "Screenshot 2.png");
  rig.settle(seconds(9));
  EXPECT_TRUE(rig.uploads().empty());
  EXPECT_TRUE(rig.dom.hidden("subscription-alert-overlay")) << "not once per file";
  EXPECT_EQ(rig.ledgerEntry(path)["attempts"], 1) << "counted once, no request was sent";
  EXPECT_EQ(rig.ledgerEntry(path)["lastError"], "upload blocked: subscription past due");
  EXPECT_EQ(rig.dom.text("upload-state-text"), "Held until your plan allows uploads — 2 screenshots waiting");
  const auto items = rig.dom.children("backlog-list");
  ASSERT_EQ(items.size(), 2U) << "shown in the queue";
  // The list items are JSON, so the held text is looked for in the dumped item, whichever field
  // carries it.
  EXPECT_NE(items[0].dump().find("Held until your plan allows uploads"), std::string::npos);

  // Changing the service's answer has no effect by itself: the refresh has to read it, and that
  // releases both held files.
  rig.api.setSubscriptionStatus(defaultSubscriptionStatus());
  rig.controller->account().startRefresh(ui::refresh_context::authChange);
  rig.settle();
  EXPECT_EQ(rig.api.acceptedUploads().size(), 2U);
  EXPECT_TRUE(rig.state().backlogPaths.empty());
  EXPECT_TRUE(rig.dom.hidden("upload-state"));
}

// A waiting upload is stored as a failed entry with extra fields. A reader that ignores those
// fields still sees a file that may be sent.
TEST(UploadHistoryFields, OlderReadersSeeAFailedEntryAndFieldsTheyDoNotKnowAreKept) {
  ControllerRig rig;
  const std::string waiting = rig.putOnDesktop("waiting.png");
  const std::string other = rig.putOnDesktop("other.png");
  const Json stored{{"filePath", waiting},
                    {"status", "failed"},
                    {"lastAttemptAt", rig.loop.now()},
                    {"attempts", 2},
                    {"lastError", "API upload failed (503): {}"},
                    {"retryAt", rig.loop.now() + 60'000},
                    {"retryCount", 1},
                    {"laterField", "from a newer build"}};
  writeLedgerFile(rig, {{waiting, stored}});
  // What this build reads as before: not processed, so it may be sent.
  EXPECT_FALSE(test::runTask(rig.loop, rig.history.isProcessed(waiting)));
  EXPECT_EQ(test::runTask(rig.loop, rig.history.filterUnprocessed({waiting})),
            std::vector<std::string>{waiting});
  // Writing another entry leaves this one as it was, unknown fields and all.
  test::runTask(rig.loop, rig.history.markUploaded(other));
  // Compares the whole entry, so a field dropped or changed while the other one was written would
  // show.
  EXPECT_EQ(rig.ledgerEntry(waiting), stored);
  // Writing this one keeps the field it does not know; an upload ends the wait.
  test::runTask(rig.loop, rig.history.markUploaded(waiting));
  EXPECT_EQ(rig.ledgerEntry(waiting)["laterField"], "from a newer build");
  EXPECT_FALSE(rig.ledgerEntry(waiting).contains("retryAt"));
  // The upload counts as one more attempt on top of the two already stored.
  EXPECT_EQ(rig.ledgerEntry(waiting)["attempts"], 3);
}

}  // namespace
}  // namespace gbx::test
