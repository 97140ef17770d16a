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
  // The file is put on disk before it is announced, because the upload reads it. The path returned
  // is the one to ask the ledger, the history and the pipeline about.
  const std::string path = rig.putOnDesktop(name);
  rig.host.emitScreenshot(path);
  return path;
}

// Keeps the order of the parts in the request, so a comparison fixes the order as well as the
// names.
std::vector<std::string> partNames(const RecordedRequest& request) {
  std::vector<std::string> names;
  for (const auto& part : request.parts) {
    names.push_back(part.name);
  }
  return names;
}

// Makes the ledger's next saves fail: a folder stands where its temporary file goes.
std::filesystem::path blockLedgerSaves(const ControllerRig& rig) {
  // The temporary file's name ends in the process id. The code under test runs in this same
  // process, so getpid() gives the matching name, and a folder of that name cannot be opened for
  // writing. The path is returned so that a test can remove the folder and let saves succeed
  // again.
  const auto blocker = rig.dataDir / ("upload-history.json.tmp-" + std::to_string(::getpid()));
  std::filesystem::create_directories(blocker);
  return blocker;
}

TEST(UploadPipeline, ANewScreenshotIsUploadedOnceWithEverythingTheDashboardShows) {
  ControllerRig rig;
  rig.setPreferences({{"notificationsEnabled", true}});
  rig.startSignedIn();
  const std::string path = announce(rig, "Screenshot 1.png");
  // Runs what is ready without letting time pass, so the bar already shows its first value, 8,
  // while the file is still in its 700 ms wait.
  rig.settle();
  EXPECT_TRUE(rig.dom.visible("upload-progress"));
  EXPECT_EQ(rig.dom.text("upload-progress-label"), "Uploading... 8%");
  EXPECT_TRUE(rig.uploads().empty()) << "the upload waits 700 ms first";

  rig.settle(milliseconds(700));
  const auto uploads = rig.uploads();
  ASSERT_EQ(uploads.size(), 1U);
  // The file itself comes first, which is why the next check finds its name in parts[0].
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
  // The expected text ends at a comma on purpose: the fields logged after the response status are
  // left open.
  EXPECT_TRUE(rig.consoleHas("[glimmerbox] upload ok {\"filePath\":\"" + path +
                             "\",\"endpoint\":\"/api/screenshots\",\"responseStatus\":201,"));
  EXPECT_EQ(rig.notifier.shown, (std::vector<std::pair<std::string, std::string>>{
                                    {"Glimmerbox", "Screenshot uploaded successfully."}}));
  EXPECT_EQ(rig.notifier.actions, std::vector{platform::NotificationAction::OpenWindow});

  // The finished bar stays for 1200 ms so that the user can see it, and is hidden after that.
  rig.settle(milliseconds(1200));
  EXPECT_TRUE(rig.dom.hidden("upload-progress"));
}

TEST(UploadPipeline, RepeatedAnnouncementsOfOneFileUploadItOnce) {
  {
    // Within 8 s of its upload's start a file's announcements are dropped, also
    // when the history has lost the upload: here the wall clock jumps more than
    // 90 days ahead (a clock set right after a start in the past) and the next
    // prune takes the record away.
    ControllerRig rig;
    rig.startSignedIn();
    const std::string path = announce(rig, "Screenshot 1.png");
    rig.settle(milliseconds(1000));
    ASSERT_EQ(rig.uploads().size(), 1U);
    // Moves the wall clock but not the clock that waits are measured on, so the 8 s window goes on
    // as before. 91 days is one more than the history keeps a record.
    rig.loop.shiftWallClock(std::chrono::hours(24 * 91));
    test::runTask(rig.loop, rig.history.pruneHistory());
    // Proves that the history no longer knows the file. What drops the next announcement can then
    // only be the 8 s window.
    ASSERT_FALSE(test::runTask(rig.loop, rig.history.isUploaded(path)));
    rig.host.emitScreenshot(path);  // within 8 s of the start
    rig.settle(seconds(2));
    EXPECT_EQ(rig.uploads().size(), 1U);
    EXPECT_EQ(rig.state().processedTotal, 1);
  }
  {
    // The same file announced at two moments, each held back by a different rule: at 1 s by the
    // window, and at 9 s, when the window has run out, by the history's record.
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
}

// Starts runUpload as a caller would, without waiting; the outcome lands in the
// returned value once the routine ends.
std::shared_ptr<std::optional<ui::UploadOutcome>> startUpload(ControllerRig& rig, const std::string& path,
                                                              std::string_view source) {
  // Shared by the caller and the running task, so it outlives whichever ends first. The optional
  // is empty until the routine returns, which lets a test tell "not finished" from any outcome.
  auto outcome = std::make_shared<std::optional<ui::UploadOutcome>>();
  // The lambda captures nothing and takes all it needs as parameters. Parameters are kept in the
  // coroutine's frame, while captures would vanish with the temporary lambda at the first
  // suspension. The rig is held by reference and the source as a view, so both must outlive the
  // upload; the sources passed here are constants.
  rig.ctx.start([](ControllerRig& r, std::string p, std::string_view s,
                   std::shared_ptr<std::optional<ui::UploadOutcome>> out) -> core::Task<void> {
    *out = co_await r.controller->pipeline().runUpload(std::move(p), s);
  }(rig, path, source, outcome));
  return outcome;
}

TEST(UploadPipeline, TheRoutineNeverSendsAFileTheHistoryRecordsAsUploadedOrIgnored) {
  // Whoever asks: the batch, the watcher, a later retry.
  for (const std::string status : {"uploaded", "ignored"}) {
    ControllerRig rig;
    rig.startSignedIn();
    const std::string path = rig.putOnDesktop("Screenshot 1.png");
    test::runTask(rig.loop,
                  status == "uploaded" ? rig.history.markUploaded(path) : rig.history.markIgnored(path));
    // A copy of the whole record, compared again at the end. This also catches a changed time or
    // attempt count, which a look at the status alone would miss.
    const Json before = rig.ledgerEntry(path);
    for (const auto source : {ui::upload_source::backlog, ui::upload_source::watcher}) {
      const auto outcome = startUpload(rig, path, source);
      rig.settle(seconds(2));
      // An optional without a value is unequal to any outcome, so this also checks that the
      // routine has ended. Processed means that nothing is left to do for the file, even though
      // nothing was sent.
      EXPECT_EQ(*outcome, ui::UploadOutcome::Processed) << status << " " << source;
    }
    EXPECT_TRUE(rig.uploads().empty()) << status;
    EXPECT_EQ(rig.ledgerEntry(path), before) << status << ": nothing written";
    EXPECT_TRUE(rig.reports("upload_failed").empty()) << status;
    EXPECT_TRUE(rig.dom.hidden("upload-progress")) << status;
  }
}

TEST(UploadPipeline, AnUploadedFileStaysUploadedWhenThePlanIsBlockedLater) {
  ControllerRig rig;
  Json status = defaultSubscriptionStatus();
  // Prepared here but given to the API after the upload, so the file is sent under a plan that
  // still allows it.
  status["subscription"]["can_upload"] = false;
  rig.startSignedIn();
  const std::string path = announce(rig, "Screenshot 1.png");
  rig.settle(milliseconds(700));
  ASSERT_EQ(rig.ledgerEntry(path)["status"], "uploaded");
  rig.api.setSubscriptionStatus(status);
  // The changed answer has no effect until the account loads it again; the refresh is what turns
  // the gate to blocked.
  rig.controller->account().startRefresh("auth-change");
  rig.settle();
  rig.dom.send({{"type", "click"}, {"id", "subscription-alert-close"}});

  const auto outcome = startUpload(rig, path, ui::upload_source::backlog);
  rig.settle(seconds(2));
  // The history has to be asked before the plan. With the gate first, the blocked plan would write
  // "failed" over the record of a file that has already arrived, and the user would be told to
  // send it again.
  EXPECT_EQ(*outcome, ui::UploadOutcome::Processed);
  EXPECT_EQ(rig.ledgerEntry(path)["status"], "uploaded");
  EXPECT_EQ(rig.ledgerEntry(path)["attempts"], 1);
  EXPECT_EQ(rig.uploads().size(), 1U);
}

TEST(UploadPipeline, AFileBeingSentIsNotRecordedAsBlockedWhenThePlanStopsMeanwhile) {
  ControllerRig rig;
  rig.startSignedIn();
  const std::string path = announce(rig, "Screenshot 1.png");
  rig.settle();
  // The rest of the test depends on this moment: the upload has begun, but its 700 ms are not
  // over, so nothing has been sent or recorded.
  ASSERT_TRUE(rig.controller->pipeline().inFlight(path)) << "in its wait before sending";
  Json status = defaultSubscriptionStatus();
  status["subscription"]["can_upload"] = false;
  rig.api.setSubscriptionStatus(status);
  rig.controller->account().startRefresh("auth-change");
  rig.settle();
  // Closes the alert that the refresh raised. If the second caller reached the gate, the alert
  // would open again, and the check below would see it.
  rig.dom.send({{"type", "click"}, {"id", "subscription-alert-close"}});

  // A second caller reaches the routine while the first upload runs: the
  // running upload decides, the plan's gate is not asked.
  const auto outcome = startUpload(rig, path, ui::upload_source::backlog);
  rig.settle();
  EXPECT_EQ(*outcome, ui::UploadOutcome::InFlight);
  EXPECT_TRUE(rig.ledgerEntry(path).is_null()) << "no failure written over the running upload";
  EXPECT_TRUE(rig.dom.hidden("subscription-alert-overlay"));

  // The upload that was already running finishes although the plan is now blocked: the gate was
  // passed when it began and is not asked again before sending.
  rig.settle(milliseconds(700));
  EXPECT_EQ(rig.uploads().size(), 1U);
  EXPECT_EQ(rig.ledgerEntry(path)["status"], "uploaded");
}

// Both files are announced and sent one after the other, the second within 8 s of the first. If
// paths were compared without regard to case, the second would be dropped as a repeat. The test
// needs a file system that tells the two names apart.
TEST(UploadPipeline, FilesWhoseNamesDifferOnlyInCaseAreTwoFiles) {
  ControllerRig rig;
  rig.startSignedIn();
  announce(rig, "Screenshot A.png");
  rig.settle(milliseconds(700));
  const std::string lower = announce(rig, "screenshot a.png");
  rig.settle(milliseconds(700));
  ASSERT_EQ(rig.uploads().size(), 2U);
  EXPECT_EQ(rig.uploads()[1].parts[0].fileName, "screenshot a.png");
  EXPECT_EQ(rig.ledgerEntry(lower)["status"], "uploaded");
  EXPECT_EQ(rig.state().processedTotal, 2);
}

TEST(UploadPipeline, AFileThatChangesWhileAFailedAttemptRunsIsTriedOnceMoreAfterTheWait) {
  ControllerRig rig;
  rig.startSignedIn();
  const std::string path = rig.putOnDesktop("Screenshot 1.png");
  // The tool pauses longer than the wait while writing: the first attempt reads
  // the file half written, and the rest arrives (and is announced) meanwhile.
  int reads = 0;
  // The hook runs once in each attempt, between reading the file and sending it. Announcing the
  // path from inside it therefore stands for a write that lands in the middle of an attempt. The
  // counter limits this to the first one, so the second attempt runs undisturbed.
  rig.recompressor.transform = [&](ui::FileObject file) {
    if (++reads == 1) {
      rig.host.emitScreenshot(path);
    }
    return file;
  };
  // One scripted answer for the first request; the second gets the fake API's usual success.
  rig.api.scriptAnswer("/api/screenshots", {400, R"({"error":"image could not be decoded"})"});
  rig.host.emitScreenshot(path);
  // Timeline from the announcement: the first attempt is sent and refused at 700 ms, nothing more
  // has gone out at 1399 ms, and the retry is sent at 1400 ms.
  rig.settle(milliseconds(700));
  EXPECT_EQ(rig.uploads().size(), 1U);
  EXPECT_TRUE(rig.ledgerEntry(path).is_null()) << "the upload is not over yet";
  EXPECT_TRUE(rig.reports("upload_failed").empty());
  EXPECT_TRUE(rig.dom.visible("upload-progress"));
  rig.settle(milliseconds(699));
  EXPECT_EQ(rig.uploads().size(), 1U) << "the retry waits 700 ms like the first attempt";
  rig.settle(milliseconds(1));
  EXPECT_EQ(rig.uploads().size(), 2U);
  EXPECT_EQ(rig.ledgerEntry(path)["status"], "uploaded");
  // Two requests, but one upload for the ledger: the failed first try leaves no record and adds
  // nothing to the count.
  EXPECT_EQ(rig.ledgerEntry(path)["attempts"], 1);
  EXPECT_EQ(rig.state().processedTotal, 1);
  EXPECT_TRUE(rig.consoleHas(
      "[glimmerbox] upload failed while the file changed, trying again {\"filePath\":\"" + path + "\""));
}

TEST(UploadPipeline, AFailedAttemptIsRetriedOnlyOnceAndOnlyWhenTheFileChanged) {
  {
    // Changed during each attempt, failing each time: one more try, then failed.
    ControllerRig rig;
    rig.startSignedIn();
    const std::string path = rig.putOnDesktop("Screenshot 1.png");
    int reads = 0;
    // Unlike the test above, the file changes in every attempt, so there would always be a reason
    // to go on. The limit of one retry is what ends it.
    rig.recompressor.transform = [&](ui::FileObject file) {
      ++reads;
      rig.host.emitScreenshot(path);
      return file;
    };
    // One answer more than should be used. A third attempt would fail as well, and show up in the
    // counts instead of passing as a success.
    for (int answer = 0; answer < 3; ++answer) {
      rig.api.scriptAnswer("/api/screenshots", {500, R"({"error":"busy"})"});
    }
    rig.host.emitScreenshot(path);
    // Both attempts are over after 1.4 s, so three seconds leave room for a third to show itself.
    rig.settle(seconds(3));
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(rig.uploads().size(), 2U);
    EXPECT_EQ(rig.ledgerEntry(path)["status"], "failed");
    EXPECT_EQ(rig.ledgerEntry(path)["attempts"], 1);
    EXPECT_EQ(rig.reports("upload_failed").size(), 1U);
  }
  {
    // Not changed: a failure is the upload's end.
    ControllerRig rig;
    // Here nothing announces the file during the attempt. The same answer that led to a retry
    // above now ends the upload at the first request.
    rig.startSignedIn();
    rig.api.scriptAnswer("/api/screenshots", {500, R"({"error":"busy"})"});
    const std::string path = announce(rig, "Screenshot 1.png");
    rig.settle(seconds(3));
    EXPECT_EQ(rig.uploads().size(), 1U);
    EXPECT_EQ(rig.ledgerEntry(path)["status"], "failed");
  }
}

TEST(UploadPipeline, APlanThatSaysNeitherYesNorNoOnUploadsBlocksNothingAndClaimsNoBlock) {
  // can_upload missing or not a boolean: the service has not said uploads stop,
  // so neither the gate nor the panel says so.
  for (const Json& canUpload : {Json(), Json("false"), Json(0)}) {
    ControllerRig rig;
    Json status = defaultSubscriptionStatus();
    if (canUpload.is_null()) {
      status["subscription"].erase("can_upload");
    } else {
      status["subscription"]["can_upload"] = canUpload;
    }
    rig.api.setSubscriptionStatus(status);
    rig.startSignedIn();
    // Opens the settings panel, where the plan's notes are shown, so that its wording can be
    // checked along with the gate.
    rig.dom.send({{"type", "click"}, {"id", "nav-settings-btn"}});
    for (const Json& note : rig.dom.children("subscription-notes")) {
      EXPECT_EQ(note["text"].get<std::string>().find("Uploads are currently blocked"), std::string::npos)
          << canUpload.dump();
    }
    EXPECT_FALSE(rig.dom.hasClass("subscription-status-badge", "subscription-status-badge--danger"))
        << canUpload.dump();
    EXPECT_TRUE(rig.dom.hidden("subscription-alert-overlay")) << canUpload.dump();

    const std::string path = announce(rig, "Screenshot 1.png");
    rig.settle(milliseconds(700));
    EXPECT_EQ(rig.uploads().size(), 1U) << canUpload.dump();
    EXPECT_EQ(rig.ledgerEntry(path)["status"], "uploaded") << canUpload.dump();
  }
}

TEST(UploadPipeline, IgnoredFilesAreDroppedAndSignedOutOrAutoSyncOffQueue) {
  {
    // Ignored: the path is marked before it is announced, and must then reach neither the API nor
    // the review queue.
    ControllerRig rig;
    rig.startSignedIn();
    const std::string path = rig.putOnDesktop("Screenshot 2.png");
    test::runTask(rig.loop, rig.history.markIgnored(path));
    rig.host.emitScreenshot(path);
    rig.settle(seconds(2));
    EXPECT_TRUE(rig.uploads().empty());
    EXPECT_TRUE(rig.state().backlogPaths.empty());
  }
  {
    // Signed out: the file is queued. The two seconds after signing in are longer than the 700 ms
    // wait, so an upload set off by the sign-in would be seen.
    ControllerRig rig;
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
    // Signed in, but with automatic sync off: the file takes the same way into the queue as when
    // signed out, though it could be sent.
    ControllerRig rig;
    rig.setPreferences({{"autoSyncNewScreenshots", false}});
    rig.startSignedIn();
    const std::string path = announce(rig, "Screenshot 4.png");
    rig.settle(seconds(2));
    EXPECT_TRUE(rig.uploads().empty());
    EXPECT_EQ(rig.state().backlogPaths, std::vector<std::string>{path});
  }
}

TEST(UploadPipeline, ABlockedPlanSendsNothingRecordsWhyAndRaisesTheAlert) {
  ControllerRig rig;
  Json status = defaultSubscriptionStatus();
  status["subscription"]["status"] = "past_due";
  status["subscription"]["can_upload"] = false;
  rig.api.setSubscriptionStatus(status);
  rig.startSignedIn();
  // Dismisses the alert that the blocked plan raised at sign-in. Left open, it would satisfy the
  // check below without the announced file having done anything.
  rig.dom.send({{"type", "click"}, {"id", "subscription-alert-close"}});

  const std::string path = announce(rig, "Screenshot 1.png");
  rig.settle(seconds(2));
  EXPECT_TRUE(rig.uploads().empty());
  EXPECT_EQ(rig.ledgerEntry(path)["status"], "failed");
  // The reason is built from the plan's status with the underscore shown as a space: "past_due"
  // becomes "past due".
  EXPECT_EQ(rig.ledgerEntry(path)["lastError"], "upload blocked: subscription past due");
  EXPECT_TRUE(rig.dom.visible("subscription-alert-overlay")) << "a dismissed alert comes back";
  EXPECT_TRUE(rig.dom.hidden("upload-progress"));
}

TEST(UploadPipeline, AFailedUploadIsRecordedReportedAndAnnounced) {
  ControllerRig rig;
  rig.setPreferences({{"notificationsEnabled", true}});
  rig.startSignedIn();
  // A refusal: a failure for now (a 5xx) waits to be sent again instead.
  rig.api.scriptAnswer("/api/screenshots", {422, R"({"error":"disk full"})"});
  const std::string path = announce(rig, "Screenshot 1.png");
  rig.settle(milliseconds(700));
  EXPECT_EQ(rig.ledgerEntry(path)["status"], "failed");
  // The recorded error holds the status code and the untouched answer body, so the user's history
  // shows what the service said.
  EXPECT_EQ(rig.ledgerEntry(path)["lastError"], R"(API upload failed (422): {"error":"disk full"})");
  EXPECT_TRUE(rig.dom.hidden("upload-progress")) << "back to 0 at once";
  EXPECT_EQ(rig.state().processedTotal, 0);
  const auto reports = rig.reports("upload_failed");
  ASSERT_EQ(reports.size(), 1U);
  EXPECT_EQ(reports[0]["event_data"]["filePath"], path);
  // An announced screenshot carries the source "watcher", which tells its failures apart from
  // those of a batch.
  EXPECT_EQ(reports[0]["event_data"]["source"], "watcher");
  EXPECT_EQ(reports[0]["metadata"]["endpoint"], "/api/screenshots");
  EXPECT_TRUE(rig.consoleHas("[glimmerbox] upload failed {\"filePath\":\"" + path + "\""));
  EXPECT_EQ(rig.notifier.shown.back().second, "Screenshot upload failed. Open app for details.");
  // A click on a failure leads to the details, whereas the success notification simply opens the
  // window.
  EXPECT_EQ(rig.notifier.actions.back(), platform::NotificationAction::ShowDetails);

  // The file changes again within 8 s: a failed attempt does not hold it back.
  rig.host.emitScreenshot(path);
  rig.settle(milliseconds(700));
  EXPECT_EQ(rig.uploads().size(), 2U);
  EXPECT_EQ(rig.ledgerEntry(path)["status"], "uploaded");
}

// No preference is set, so this covers the default. One upload succeeds and one fails, because
// each of the two outcomes has a notification of its own that must stay away.
TEST(UploadPipeline, NotificationsOffShowNothing) {
  ControllerRig rig;
  rig.startSignedIn();
  announce(rig, "Screenshot 1.png");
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
    rig.settle(milliseconds(500));
    rig.host.emitScreenshot(path);
  }
  rig.settle(milliseconds(600));
  EXPECT_TRUE(rig.uploads().empty()) << "2.6 s in, 600 ms after the last write";
  rig.settle(milliseconds(100));
  EXPECT_EQ(rig.uploads().size(), 1U);

  // A file written without pause is sent 10 s after its first announcement.
  const std::string busy = announce(rig, "Screenshot 2.png");
  // The writes are 400 ms apart, always less than the 700 ms wait, so pushing back alone would
  // delay the file for the full 12 s. The limit ends this at 10 s, and the announcements that
  // still follow cause no third upload.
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
  rig.settle();
  // Set back one hour in the middle of the wait. A deadline kept in wall-clock time would now lie
  // an hour and 700 ms ahead, and the file would appear to be stuck.
  rig.loop.shiftWallClock(std::chrono::hours(-1));
  rig.settle(milliseconds(700));
  EXPECT_EQ(rig.uploads().size(), 1U);
}

TEST(UploadPipeline, ASentFileStaysUploadedWhenItsRecordCannotBeSaved) {
  ControllerRig rig;
  rig.startSignedIn();
  // Blocked after the start, so that startup's own work on the ledger is not disturbed and the
  // first save to fail is the one after the upload.
  const auto blocker = blockLedgerSaves(rig);
  const std::string path = announce(rig, "Screenshot 1.png");
  rig.settle(milliseconds(700));
  EXPECT_EQ(rig.uploads().size(), 1U);
  EXPECT_EQ(rig.state().processedTotal, 1) << "counted as uploaded";
  EXPECT_EQ(rig.reports("upload_failed").size(), 0U);
  // The failed save gets a report of its own kind. Reported as upload_failed, it would present a
  // file that has arrived as one to send again.
  EXPECT_EQ(rig.reports("upload_bookkeeping_failed").size(), 1U);
  EXPECT_TRUE(test::runTask(rig.loop, rig.history.isUploaded(path))) << "kept in memory";

  // Announced again later: never sent twice.
  rig.settle(seconds(9));
  rig.host.emitScreenshot(path);
  rig.settle(seconds(2));
  EXPECT_EQ(rig.uploads().size(), 1U);

  // Once saves work again, the next one writes it too.
  std::filesystem::remove(blocker);
  announce(rig, "Screenshot 2.png");
  rig.settle(milliseconds(700));
  EXPECT_EQ(rig.ledgerEntry(path)["status"], "uploaded");
}

TEST(UploadPipeline, AFailureWhoseRecordCannotBeSavedStillEndsTheUpload) {
  ControllerRig rig;
  rig.setPreferences({{"notificationsEnabled", true}});
  rig.startSignedIn();
  // The returned path is not needed: saves stay blocked to the end of this test.
  blockLedgerSaves(rig);
  rig.api.scriptAnswer("/api/screenshots", {422, "{}"});
  const std::string path = announce(rig, "Screenshot 1.png");
  rig.settle(milliseconds(700));
  // The failed save comes in the middle of the failure path. Hiding the bar, reporting and
  // notifying must each happen in spite of it.
  EXPECT_TRUE(rig.dom.hidden("upload-progress"));
  EXPECT_EQ(rig.reports("upload_failed").size(), 1U);
  EXPECT_EQ(rig.notifier.shown.back().second, "Screenshot upload failed. Open app for details.");
  // If the path stayed in flight, each later call for this file would be answered with InFlight
  // and it could not be tried again.
  EXPECT_FALSE(rig.controller->pipeline().inFlight(path));
}

TEST(ProgressBar, CreepsTowardNinetyAndOnlyTheLatestUploadMovesIt) {
  ControllerRig rig;
  rig.start();
  // A bar of the test's own, writing to the rig's store. It is driven directly, without an upload,
  // so that its steps can be followed one tick at a time.
  ui::ProgressBar bar(rig.ctx);
  std::vector<double> seen;
  auto unsubscribe = rig.store.subscribe([&](const ui::AppState& s) {
    // The store calls back for other changes as well, so a value is kept only when it differs from
    // the last one seen.
    if (seen.empty() || seen.back() != s.uploadProgress) {
      seen.push_back(s.uploadProgress);
    }
  });
  const auto first = bar.nextUpload();
  bar.start(first);
  // 27 ticks lead from 8 to 90; the last three show that the bar then stays there instead of
  // creeping on to 100.
  for (int tick = 0; tick < 30; ++tick) {
    rig.loop.advance(ui::ProgressBar::kTick);
  }
  // The steps shrink from 10 at the start to 1 near the end, so the bar keeps moving but never
  // claims to be finished by itself.
  const std::vector<double> expected = {8,  18, 27, 35, 42, 48, 53, 57, 61, 64, 67, 70, 72, 74,
                                        76, 78, 79, 80, 81, 82, 83, 84, 85, 86, 87, 88, 89, 90};
  EXPECT_EQ(seen, expected);

  // A second upload takes the bar over; the first one ending changes nothing.
  const auto second = bar.nextUpload();
  bar.start(second);
  EXPECT_EQ(rig.state().uploadProgress, 8);
  bar.complete(first);
  bar.fail(first);
  EXPECT_EQ(rig.state().uploadProgress, 8);
  EXPECT_TRUE(rig.state().uploadInProgress);
  bar.complete(second);
  EXPECT_EQ(rig.state().uploadProgress, 100);
  // The upload counts as over at once, while the value stays at 100 for another 1200 ms. The two
  // steps of 1199 and 1 ms pin that limit exactly.
  EXPECT_FALSE(rig.state().uploadInProgress);
  rig.loop.advance(milliseconds(1199));
  EXPECT_EQ(rig.state().uploadProgress, 100);
  rig.loop.advance(milliseconds(1));
  EXPECT_EQ(rig.state().uploadProgress, 0);
  // The callback writes to seen, which is destroyed before the rig and its store, so it must not
  // stay subscribed beyond this test's body.
  unsubscribe();
}

}  // namespace
}  // namespace gbx::test
