// The upload pipeline: what each announced screenshot leads to, the upload
// routine's success and failure paths, the progress bar, and the faults the
// routine guards against (bookkeeping after a sent file, files still being
// written, batches after sign-out or a blocked plan).
#include <gtest/gtest.h>
#include <unistd.h>

#include "integration/controller/controller_rig.hpp"

namespace gbx::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// A path in the test's Desktop, announced by the host.
std::string announce(ControllerRig& rig, const std::string& name) {
  // Returns without running the loop, so the caller decides how much of the 700 ms wait passes
  // before it looks.
  const std::string path = rig.putOnDesktop(name);
  rig.host.emitScreenshot(path);
  return path;
}

std::vector<std::string> partNames(const RecordedRequest& request) {
  std::vector<std::string> names;
  for (const auto& part : request.parts) {
    names.push_back(part.name);
  }
  return names;
}

// Makes the ledger's next saves fail: a folder stands where its temporary file goes.
std::filesystem::path blockLedgerSaves(const ControllerRig& rig) {
  // The name has to match the ledger's temporary file exactly, process id included, or saves would
  // go on working. The path is returned so that a test can remove the folder and let saves succeed
  // again.
  const auto blocker = rig.dataDir / ("upload-history.json.tmp-" + std::to_string(::getpid()));
  std::filesystem::create_directories(blocker);
  return blocker;
}

TEST(UploadPipeline, ANewScreenshotIsUploadedOnceWithEverythingTheDashboardShows) {
  ControllerRig rig;
  // Notifications are off unless a test turns them on, as NotificationsOffShowNothing relies on.
  rig.setPreferences({{"notificationsEnabled", true}});
  rig.startSignedIn();
  const std::string path = announce(rig, "Screenshot 1.png");
  // Runs the work that is ready without letting the 700 ms pass: the bar is already at its first
  // value, 8, but no request has gone out.
  rig.settle();
  EXPECT_TRUE(rig.dom.visible("upload-progress"));
  EXPECT_EQ(rig.dom.text("upload-progress-label"), "Uploading... 8%");
  EXPECT_TRUE(rig.uploads().empty()) << "the upload waits 700 ms first";

  rig.settle(milliseconds(700));
  const auto uploads = rig.uploads();
  ASSERT_EQ(uploads.size(), 1U);
  // The picture comes first, which is why the tests read the file name from parts[0].
  EXPECT_EQ(partNames(uploads[0]), (std::vector<std::string>{"screenshots", "metadata", "source"}));
  EXPECT_EQ(uploads[0].parts[0].fileName, "Screenshot 1.png");
  EXPECT_EQ(rig.ledgerEntry(path)["status"], "uploaded");
  EXPECT_EQ(rig.dom.text("processed-total"), "1");
  EXPECT_NE(rig.dom.text("last-sync-time"), "No sync yet");
  ASSERT_EQ(rig.state().recentUploadLog.size(), 1U);
  EXPECT_EQ(rig.state().recentUploadLog[0].name, "Screenshot 1.png");
  EXPECT_EQ(rig.dom.children("recent-uploads-list").size(), 1U);
  EXPECT_EQ(rig.dom.text("upload-progress-label"), "Upload complete");
  EXPECT_TRUE(rig.dom.hasClass("upload-progress", "upload-progress--complete"));
  // The text stops after the status, so whatever the log line holds beyond it is not compared.
  EXPECT_TRUE(rig.consoleHas("[glimmerbox] upload ok {\"filePath\":\"" + path +
                             "\",\"endpoint\":\"/api/screenshots\",\"responseStatus\":201,"));
  EXPECT_EQ(rig.notifier.shown, (std::vector<std::pair<std::string, std::string>>{
                                    {"Glimmerbox", "Screenshot uploaded successfully."}}));

  // The full bar stays for 1200 ms after the upload ends, then falls back to 0 and hides.
  rig.settle(milliseconds(1200));
  EXPECT_TRUE(rig.dom.hidden("upload-progress"));
}

// Two different guards are met in turn. The announcement at 1 s is held back because the upload
// began less than 8 s ago; the one at 9 s is past that window and is stopped by the history.
TEST(UploadPipeline, RepeatedAnnouncementsOfOneFileUploadItOnce) {
  ControllerRig rig;
  rig.startSignedIn();
  const std::string path = announce(rig, "Screenshot 1.png");
  rig.settle(milliseconds(1000));
  rig.host.emitScreenshot(path);  // within 8 s of the start
  rig.settle(seconds(8));
  rig.host.emitScreenshot(path);  // after: the history says uploaded
  rig.settle(seconds(2));
  EXPECT_EQ(rig.uploads().size(), 1U);
  EXPECT_EQ(rig.state().processedTotal, 1);
}

// Three cases, each with its own rig. An ignored file is neither sent nor queued, while a file
// announced when signed out or with automatic upload off goes to the queue.
TEST(UploadPipeline, IgnoredFilesAreDroppedAndSignedOutOrAutoSyncOffQueue) {
  {
    ControllerRig rig;
    rig.startSignedIn();
    const std::string path = rig.putOnDesktop("Screenshot 2.png");
    // Recorded before the announcement, so the pipeline finds the file already ignored when it
    // looks.
    test::runTask(rig.loop, rig.history.markIgnored(path));
    rig.host.emitScreenshot(path);
    rig.settle(seconds(2));
    EXPECT_TRUE(rig.uploads().empty());
    EXPECT_TRUE(rig.state().backlogPaths.empty());
  }
  {
    ControllerRig rig;
    // Starts signed out, unlike the other two cases.
    rig.start();
    const std::string path = announce(rig, "Screenshot 3.png");
    rig.settle(seconds(2));
    EXPECT_EQ(rig.state().backlogPaths, std::vector<std::string>{path});
    // Signing in does not upload it: the queue waits for the user.
    rig.dom.send(
        {{"type", "email-submit"}, {"email", ControllerRig::kEmail}, {"password", ControllerRig::kPassword}});
    rig.settle(seconds(2));
    ASSERT_TRUE(rig.state().isAuthenticated);
    EXPECT_TRUE(rig.uploads().empty());
    EXPECT_EQ(rig.state().backlogPaths, std::vector<std::string>{path});
  }
  {
    ControllerRig rig;
    rig.setPreferences({{"autoSyncNewScreenshots", false}});
    rig.startSignedIn();
    const std::string path = announce(rig, "Screenshot 4.png");
    rig.settle(seconds(2));
    EXPECT_TRUE(rig.uploads().empty());
    EXPECT_EQ(rig.state().backlogPaths, std::vector<std::string>{path});
  }
}

// The plan is checked before sending: no request is made, but the ledger still gets a failed entry
// with the reason, so the file does not vanish without a trace.
TEST(UploadPipeline, ABlockedPlanSendsNothingRecordsWhyAndRaisesTheAlert) {
  ControllerRig rig;
  Json status = defaultSubscriptionStatus();
  status["subscription"]["status"] = "past_due";
  status["subscription"]["can_upload"] = false;
  rig.api.setSubscriptionStatus(status);
  rig.startSignedIn();
  // The start with a blocked plan has already raised the alert. It is closed here so that its
  // return below can only come from the attempted upload.
  rig.dom.send({{"type", "click"}, {"id", "subscription-alert-close"}});

  const std::string path = announce(rig, "Screenshot 1.png");
  rig.settle(seconds(2));
  EXPECT_TRUE(rig.uploads().empty());
  EXPECT_EQ(rig.ledgerEntry(path)["status"], "failed");
  EXPECT_EQ(rig.ledgerEntry(path)["lastError"], "upload blocked: subscription past due");
  EXPECT_TRUE(rig.dom.visible("subscription-alert-overlay")) << "a dismissed alert comes back";
  EXPECT_TRUE(rig.dom.hidden("upload-progress"));
}

// Follows one refused upload through the ledger, the bar, the report, the console and the
// notification, then shows that the same file can be sent again at once.
TEST(UploadPipeline, AFailedUploadIsRecordedReportedAndAnnounced) {
  ControllerRig rig;
  rig.setPreferences({{"notificationsEnabled", true}});
  rig.startSignedIn();
  // One scripted answer serves one request, so the second attempt further down gets the ordinary
  // success.
  rig.api.scriptAnswer("/api/screenshots", {500, R"({"error":"disk full"})"});
  const std::string path = announce(rig, "Screenshot 1.png");
  rig.settle(milliseconds(700));
  EXPECT_EQ(rig.ledgerEntry(path)["status"], "failed");
  EXPECT_EQ(rig.ledgerEntry(path)["lastError"], R"(API upload failed (500): {"error":"disk full"})");
  EXPECT_TRUE(rig.dom.hidden("upload-progress")) << "back to 0 at once";
  EXPECT_EQ(rig.state().processedTotal, 0);
  const auto reports = rig.reports("upload_failed");
  ASSERT_EQ(reports.size(), 1U);
  EXPECT_EQ(reports[0]["event_data"]["filePath"], path);
  // Tells an upload that began with an announcement from one of the review queue, which reports
  // "backlog".
  EXPECT_EQ(reports[0]["event_data"]["source"], "watcher");
  EXPECT_EQ(reports[0]["metadata"]["endpoint"], "/api/screenshots");
  EXPECT_TRUE(rig.consoleHas("[glimmerbox] upload failed {\"filePath\":\"" + path + "\""));
  EXPECT_EQ(rig.notifier.shown.back().second, "Screenshot upload failed. Open app for details.");

  // The file changes again within 8 s: a failed attempt does not hold it back.
  rig.host.emitScreenshot(path);
  rig.settle(milliseconds(700));
  EXPECT_EQ(rig.uploads().size(), 2U);
  EXPECT_EQ(rig.ledgerEntry(path)["status"], "uploaded");
}

// No preference is set, so this also fixes the default. One success and one failure are both
// played through, since each has a notification of its own.
TEST(UploadPipeline, NotificationsOffShowNothing) {
  ControllerRig rig;
  rig.startSignedIn();
  announce(rig, "Screenshot 1.png");
  // Still in time after the announcement: the request goes out 700 ms later and takes this answer.
  rig.api.scriptAnswer("/api/screenshots", {201, "{}"});
  rig.settle(milliseconds(800));
  rig.api.scriptAnswer("/api/screenshots", {500, "{}"});
  announce(rig, "Screenshot 2.png");
  rig.settle(milliseconds(800));
  EXPECT_TRUE(rig.notifier.shown.empty());
}

TEST(UploadPipeline, AFileStillBeingWrittenIsSentWhenTheWritesStopWithinTenSeconds) {
  ControllerRig rig;
  rig.startSignedIn();
  const std::string path = announce(rig, "Screenshot 1.png");
  rig.settle();
  // Each further write pushes the upload back by 700 ms.
  for (int write = 0; write < 4; ++write) {
    // Writes fall at 0.5, 1.0, 1.5 and 2.0 s, so the upload is due at 2.7 s. The two settles after
    // the loop stop just before and right at that moment.
    rig.settle(milliseconds(500));
    rig.host.emitScreenshot(path);
  }
  rig.settle(milliseconds(600));
  EXPECT_TRUE(rig.uploads().empty()) << "2.6 s in, 600 ms after the last write";
  rig.settle(milliseconds(100));
  EXPECT_EQ(rig.uploads().size(), 1U);

  // A file written without pause is sent 10 s after its first announcement.
  const std::string busy = announce(rig, "Screenshot 2.png");
  // Thirty writes 400 ms apart last 12 s and never leave a pause of 700 ms, so it is the 10 s
  // limit that sends the file. The writes after that come within 8 s of the start of the upload
  // and do not send it again.
  for (int write = 0; write < 30; ++write) {
    rig.settle(milliseconds(400));
    rig.host.emitScreenshot(busy);
  }
  EXPECT_EQ(rig.uploads().size(), 2U);
  EXPECT_EQ(rig.ledgerEntry(busy)["status"], "uploaded");
}

TEST(UploadPipeline, TheWaitIsMeasuredOnTheMonotonicClock) {
  ControllerRig rig;
  rig.startSignedIn();
  announce(rig, "Screenshot 1.png");
  // Lets the wait begin before the clock is moved.
  rig.settle();
  // A deadline kept in wall-clock time would now lie an hour further off, and the upload below
  // would not go out.
  rig.loop.shiftWallClock(std::chrono::hours(-1));
  rig.settle(milliseconds(700));
  EXPECT_EQ(rig.uploads().size(), 1U);
}

// The request succeeds but its record cannot be written. That must not turn into a failed upload,
// since a failed file may be sent again and the service already has this one.
TEST(UploadPipeline, ASentFileStaysUploadedWhenItsRecordCannotBeSaved) {
  ControllerRig rig;
  rig.startSignedIn();
  const auto blocker = blockLedgerSaves(rig);
  const std::string path = announce(rig, "Screenshot 1.png");
  rig.settle(milliseconds(700));
  EXPECT_EQ(rig.uploads().size(), 1U);
  EXPECT_EQ(rig.state().processedTotal, 1) << "counted as uploaded";
  EXPECT_EQ(rig.reports("upload_failed").size(), 0U);
  // A report of its own kind keeps the lost record apart from a lost upload.
  EXPECT_EQ(rig.reports("upload_bookkeeping_failed").size(), 1U);
  EXPECT_TRUE(test::runTask(rig.loop, rig.history.isUploaded(path))) << "kept in memory";

  // Announced again later: never sent twice.
  rig.settle(seconds(9));
  rig.host.emitScreenshot(path);
  rig.settle(seconds(2));
  EXPECT_EQ(rig.uploads().size(), 1U);

  // Once saves work again, the next one writes it too.
  std::filesystem::remove(blocker);
  // A save writes the whole ledger, so the record of Screenshot 2 carries the missing one of
  // Screenshot 1 to disk with it.
  announce(rig, "Screenshot 2.png");
  rig.settle(milliseconds(700));
  EXPECT_EQ(rig.ledgerEntry(path)["status"], "uploaded");
}

// Both the upload and the saving of its failure go wrong. The steps that follow the record, which
// are hiding the bar, reporting, notifying and releasing the path, must still happen.
TEST(UploadPipeline, AFailureWhoseRecordCannotBeSavedStillEndsTheUpload) {
  ControllerRig rig;
  rig.setPreferences({{"notificationsEnabled", true}});
  rig.startSignedIn();
  blockLedgerSaves(rig);
  rig.api.scriptAnswer("/api/screenshots", {500, "{}"});
  const std::string path = announce(rig, "Screenshot 1.png");
  rig.settle(milliseconds(700));
  EXPECT_TRUE(rig.dom.hidden("upload-progress"));
  EXPECT_EQ(rig.reports("upload_failed").size(), 1U);
  EXPECT_EQ(rig.notifier.shown.back().second, "Screenshot upload failed. Open app for details.");
  // A path left marked as in flight would look like an upload that never ends.
  EXPECT_FALSE(rig.controller->pipeline().inFlight(path));
}

TEST(ProgressBar, CreepsTowardNinetyAndOnlyTheLatestUploadMovesIt) {
  ControllerRig rig;
  rig.start();
  // A bar of the test's own, driven by hand but writing to the rig's store, so its values are read
  // from the state.
  ui::ProgressBar bar(rig.ctx);
  std::vector<double> seen;
  auto unsubscribe = rig.store.subscribe([&](const ui::AppState& s) {
    // Keeps just the changes of the value, because the store also calls subscribers when something
    // else in the state has changed.
    if (seen.empty() || seen.back() != s.uploadProgress) {
      seen.push_back(s.uploadProgress);
    }
  });
  const auto first = bar.nextUpload();
  bar.start(first);
  // The 28 expected values are the starting 8 and 27 ticks, with steps that shrink from 10 to 1.
  // The last three of the 30 ticks show that the bar rests at 90 until the upload ends.
  for (int tick = 0; tick < 30; ++tick) {
    rig.loop.advance(ui::ProgressBar::kTick);
  }
  const std::vector<double> expected = {8,  18, 27, 35, 42, 48, 53, 57, 61, 64, 67, 70, 72, 74,
                                        76, 78, 79, 80, 81, 82, 83, 84, 85, 86, 87, 88, 89, 90};
  EXPECT_EQ(seen, expected);

  // A second upload takes the bar over; the first one ending changes nothing.
  const auto second = bar.nextUpload();
  bar.start(second);
  EXPECT_EQ(rig.state().uploadProgress, 8);
  // The number from nextUpload ties each call to its upload. The first one is out of date by now,
  // so neither its success nor its failure may touch the bar.
  bar.complete(first);
  bar.fail(first);
  EXPECT_EQ(rig.state().uploadProgress, 8);
  EXPECT_TRUE(rig.state().uploadInProgress);
  bar.complete(second);
  EXPECT_EQ(rig.state().uploadProgress, 100);
  EXPECT_FALSE(rig.state().uploadInProgress);
  // Stops one millisecond short, so the pair of checks pins the delay to exactly 1200 ms.
  rig.loop.advance(milliseconds(1199));
  EXPECT_EQ(rig.state().uploadProgress, 100);
  rig.loop.advance(milliseconds(1));
  EXPECT_EQ(rig.state().uploadProgress, 0);
  // The subscriber refers to seen, which is destroyed before the rig is, so it must not be called
  // after this test ends.
  unsubscribe();
}

}  // namespace
}  // namespace gbx::test
