// The review queue: scans, the list as the page shows it, selection, removing
// and uploading entries, the preview, and the queue's pictures.
#include <gtest/gtest.h>
#include <unistd.h>

#include "integration/controller/controller_rig.hpp"

namespace gbx::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// 2025-03-07T21:05:00Z: Friday 4:05 PM in New York.
constexpr std::int64_t kFriday = 1'741'381'500'000;
// Modified times are in milliseconds: 60 * 60 * 1000.
constexpr std::int64_t kHour = 3'600'000;

// Reads the path from the picture, the first child of an entry, which carries it as data-path.
std::string pathOfItem(const Json& item) {
  return item["children"][0]["attrs"]["data-path"];
}

// Gives the order the page shows, which can differ from backlogPaths: the state keeps the scan's
// order, while the list is sorted by time.
std::vector<std::string> listedPaths(const ControllerRig& rig) {
  std::vector<std::string> paths;
  for (const Json& item : rig.dom.children("backlog-list")) {
    paths.push_back(pathOfItem(item));
  }
  return paths;
}

// The tag and the action decide what the click means. An "img" without an action opens the
// preview, and a "button" with "ignore" asks whether to remove the entry.
void clickList(ControllerRig& rig, const std::string& action, const std::string& path,
               const std::string& tag) {
  rig.dom.send(
      {{"type", "list-click"}, {"id", "backlog-list"}, {"action", action}, {"path", path}, {"tag", tag}});
}

// Sends the box's new state, not a toggle, so ticking twice leaves it ticked.
void tick(ControllerRig& rig, const std::string& path, bool on) {
  rig.dom.send({{"type", "list-change"}, {"id", "backlog-list"}, {"path", path}, {"checked", on}});
}

// A rig whose scan finds the given files on the Desktop, modified at the given times.
struct QueueRig : ControllerRig {
  // Paths in the order they were given to the constructor. Tests use files[i] for the i-th given
  // file, wherever the list places it.
  std::vector<std::string> files;
  explicit QueueRig(const std::vector<std::pair<std::string, std::optional<std::int64_t>>>& found) {
    for (const auto& [name, modified] : found) {
      // Each file's content includes its name, so a picture test can tell whose bytes it got. The
      // hex escape ends at the P, which is not a hex digit.
      const std::string path = putOnDesktop(name, "\x89PNG " + name);
      files.push_back(path);
      host.recentScreenshots.push_back(path);
      // Without a time the host has none to give for this file, and the queue must fall back to
      // the moment it was queued.
      if (modified) {
        host.modifiedMs[path] = *modified;
      }
    }
  }
};

// The files are given out of order and one is already uploaded, so the test covers filtering and
// sorting. It then walks the first entry's whole element tree, which the other tests rely on by
// child index.
TEST(ReviewQueue, AScanListsUnprocessedFilesNewestFirstAsThePageShowsThem) {
  QueueRig rig(
      {{"Shot A.png", kFriday - kHour}, {"Shot B.png", kFriday}, {"Shot C.png", kFriday - 2 * kHour}});
  // Done before the start, so the first scan already finds the file recorded and leaves it out.
  test::runTask(rig.loop, rig.history.markUploaded(rig.files[2]));
  rig.startSignedIn();

  // The state holds A then B, as scanned; the list turns them round because B is an hour newer.
  EXPECT_EQ(rig.state().backlogPaths, (std::vector<std::string>{rig.files[0], rig.files[1]}));
  EXPECT_EQ(listedPaths(rig), (std::vector<std::string>{rig.files[1], rig.files[0]}));
  EXPECT_TRUE(rig.dom.hidden("backlog-empty"));
  // The class that makes the list scroll comes with the second entry; a single one goes without
  // it.
  EXPECT_TRUE(rig.dom.hasClass("backlog-list", "backlog-list--scroll"));

  const Json item = rig.dom.children("backlog-list")[0];
  EXPECT_EQ(item["tag"], "li");
  EXPECT_EQ(item["classes"], Json::array({"backlog-item"}));
  const Json& thumb = item["children"][0];
  EXPECT_EQ(thumb["tag"], "img");
  EXPECT_EQ(thumb["classes"], Json::array({"backlog-thumb"}));
  EXPECT_EQ(thumb["attrs"]["alt"], "Screenshot preview");
  EXPECT_EQ(thumb["attrs"]["loading"], "lazy");
  const std::string src = thumb["attrs"]["src"];
  EXPECT_TRUE(src.starts_with("glimmerbox://localhost/thumb/")) << src;
  // After the fixed prefix comes a token of 32 characters in place of the file's name or path.
  EXPECT_EQ(src.size(), std::string("glimmerbox://localhost/thumb/").size() + 32);
  EXPECT_EQ(src.find("Shot"), std::string::npos) << "no path in a picture URL";
  const Json& meta = item["children"][1];
  EXPECT_EQ(meta["classes"], Json::array({"backlog-meta"}));
  EXPECT_EQ(meta["children"][0]["text"], "Shot B.png");
  EXPECT_EQ(meta["children"][1]["text"], "Fri 03/07/2025 4:05PM");
  const Json& actions = item["children"][2];
  EXPECT_EQ(actions["classes"], Json::array({"backlog-actions"}));
  const Json& remove = actions["children"][0];
  EXPECT_EQ(remove["tag"], "button");
  EXPECT_EQ(remove["classes"], Json::array({"secondary", "ignore-btn"}));
  EXPECT_EQ(remove["attrs"]["type"], "button");
  EXPECT_EQ(remove["attrs"]["data-action"], "ignore");
  // The button and the check box repeat the path, because a click or a change reports the data of
  // the element it hit.
  EXPECT_EQ(remove["attrs"]["data-path"], rig.files[1]);
  EXPECT_EQ(remove["text"], "Remove");
  const Json& help = actions["children"][1];
  EXPECT_EQ(help["classes"], Json::array({"action-help"}));
  EXPECT_EQ(help["children"][0]["attrs"]["aria-label"],
            "Removing only takes this image out of the Glimmerbox queue");
  EXPECT_EQ(help["children"][0]["text"], "i");
  EXPECT_EQ(help["children"][1]["text"],
            "Removes this image from the Glimmerbox queue only. The file stays on your computer.");
  const Json& box = actions["children"][2];
  EXPECT_EQ(box["attrs"]["type"], "checkbox");
  EXPECT_EQ(box["attrs"]["data-path"], rig.files[1]);
  // An unticked box has no such attribute at all: in HTML its mere presence ticks the box,
  // whatever its value.
  EXPECT_FALSE(box["attrs"].contains("checked"));
}

TEST(ReviewQueue, AnEntryWithoutAModifiedTimeIsPlacedAndLabelledByWhenItWasQueued) {
  // Old.png was modified ten hours before the loop's start and Unknown.png is queued at the start,
  // so the file without a time counts as the newer one.
  QueueRig rig({{"Old.png", core::VirtualLoop::kDefaultStartMs - 10 * kHour}, {"Unknown.png", std::nullopt}});
  rig.startSignedIn();
  EXPECT_EQ(listedPaths(rig), (std::vector<std::string>{rig.files[1], rig.files[0]}));
  // Queued at the loop's start: 2023-11-14 5:13 PM in New York, a Tuesday.
  EXPECT_EQ(rig.dom.children("backlog-list")[0]["children"][1]["children"][1]["text"],
            "Tue 11/14/2023 5:13PM");
}

TEST(ReviewQueue, AStampNoDateCanShowIsLabelledByWhenItWasQueued) {
  // Stamps set by hand far outside any calendar (beyond 100 million days from 1970).
  for (const double stamp : {9.2e18, -9.2e18, 1e300, 8.64e15 + 1}) {
    QueueRig rig({{"Far.png", std::nullopt}});
    // The limit of 100 million days is 8.64e15 ms, so the last stamp lies one millisecond past it,
    // yet is still exact as a double because it is below 2^53. The stamp 1e300 does not even fit a
    // 64-bit integer.
    rig.host.modifiedMs[rig.files[0]] = stamp;
    rig.startSignedIn();
    EXPECT_EQ(rig.dom.children("backlog-list")[0]["children"][1]["children"][1]["text"],
              "Tue 11/14/2023 5:13PM")
        << stamp;
  }
}

TEST(ReviewQueue, OneEntryDoesNotScrollAndAnEmptyQueueSaysSo) {
  QueueRig rig({{"Only.png", kFriday}});
  rig.startSignedIn();
  EXPECT_FALSE(rig.dom.hasClass("backlog-list", "backlog-list--scroll"));
  EXPECT_TRUE(rig.dom.hidden("backlog-empty"));
  // Calls the queue directly, without the dialog or the ledger. The page follows within the call,
  // so no settling is needed.
  rig.queue.removeFromQueue({rig.files[0]});
  EXPECT_TRUE(rig.dom.visible("backlog-empty"));
  EXPECT_EQ(rig.dom.text("backlog-empty"), "No pending screenshots.");
  EXPECT_TRUE(rig.dom.children("backlog-list").empty());
}

// The selection keeps the order of the ticks, not that of the list, and both buttons depend on it
// not being empty.
TEST(ReviewQueue, SelectionFollowsTheButtonsAndTheCheckBoxes) {
  QueueRig rig({{"A.png", kFriday}, {"B.png", kFriday - kHour}, {"C.png", kFriday - 2 * kHour}});
  rig.startSignedIn();
  EXPECT_TRUE(rig.dom.disabled("backlog-remove-btn"));
  EXPECT_TRUE(rig.dom.disabled("backlog-upload-btn"));

  tick(rig, rig.files[2], true);
  tick(rig, rig.files[0], true);
  tick(rig, rig.files[2], true);  // already ticked: keeps its place
  // C was ticked first and so comes first. Its second tick neither adds it twice nor moves it to
  // the end.
  EXPECT_EQ(rig.state().backlogSelected, (std::vector<std::string>{rig.files[2], rig.files[0]}));
  EXPECT_FALSE(rig.dom.disabled("backlog-remove-btn"));
  EXPECT_FALSE(rig.dom.disabled("backlog-upload-btn"));
  tick(rig, rig.files[2], false);
  EXPECT_EQ(rig.state().backlogSelected, std::vector<std::string>{rig.files[0]});
  // There is nothing to select without a path, so the selection has to stay as it was.
  tick(rig, "", true);  // a check box without a path
  EXPECT_EQ(rig.state().backlogSelected.size(), 1U);

  rig.dom.send({{"type", "click"}, {"id", "backlog-select-all-btn"}});
  EXPECT_EQ(rig.state().backlogSelected, rig.state().backlogPaths);
  // The box is the third child of an entry's actions, after the button and its help text.
  EXPECT_TRUE(rig.dom.children("backlog-list")[1]["children"][2]["children"][2]["attrs"].contains("checked"));
  rig.dom.send({{"type", "click"}, {"id", "backlog-clear-btn"}});
  EXPECT_TRUE(rig.state().backlogSelected.empty());
}

TEST(ReviewQueue, UploadSelectedIsDisabledWhileSignedOut) {
  QueueRig rig({{"A.png", kFriday}});
  rig.start();
  // A start while signed out raises the sign-in reminder, which is closed before working with the
  // list.
  rig.dom.send({{"type", "click"}, {"id", "signin-reminder-close"}});
  tick(rig, rig.files[0], true);
  // Remove is enabled by the same tick, so it is the missing sign-in that disables this button,
  // not an empty selection.
  EXPECT_TRUE(rig.dom.disabled("backlog-upload-btn"));
  EXPECT_FALSE(rig.dom.disabled("backlog-remove-btn"));
}

// Removal is two things: a ledger entry "ignored", which later scans respect, and taking the path
// out of the queue and the selection.
TEST(ReviewQueue, RemoveSelectedRecordsThemIgnoredAndTakesThemOut) {
  QueueRig rig({{"A.png", kFriday}, {"B.png", kFriday - kHour}, {"C.png", kFriday - 2 * kHour}});
  rig.startSignedIn();
  tick(rig, rig.files[0], true);
  tick(rig, rig.files[1], true);
  rig.dom.send({{"type", "click"}, {"id", "backlog-remove-btn"}});
  // The ledger is written by a task, so the loop has to run before the result can be seen.
  rig.settle();
  EXPECT_EQ(rig.state().backlogPaths, std::vector<std::string>{rig.files[2]});
  EXPECT_TRUE(rig.state().backlogSelected.empty());
  EXPECT_EQ(rig.ledgerEntry(rig.files[0])["status"], "ignored");
  EXPECT_EQ(rig.ledgerEntry(rig.files[1])["status"], "ignored");
  EXPECT_TRUE(std::filesystem::exists(rig.files[0])) << "the file itself is never touched";

  // The next scan does not bring them back.
  rig.controller->authChanges().onAuthStateChanged(true);
  rig.settle();
  EXPECT_EQ(rig.state().backlogPaths, std::vector<std::string>{rig.files[2]});
}

// An entry leaves the queue once its removal is on record. If it left without one, the next scan
// would bring it back with no explanation.
TEST(ReviewQueue, EntriesWhoseRemovalCannotBeRecordedStayQueuedAndTicked) {
  QueueRig rig({{"A.png", kFriday}, {"B.png", kFriday - kHour}});
  rig.startSignedIn();
  // A folder in the place of the ledger's temporary file makes its saves fail. It is made after
  // the start, so loading is not affected.
  std::filesystem::create_directories(rig.dataDir /
                                      ("upload-history.json.tmp-" + std::to_string(::getpid())));
  rig.dom.send({{"type", "click"}, {"id", "backlog-select-all-btn"}});
  rig.dom.send({{"type", "click"}, {"id", "backlog-remove-btn"}});
  rig.settle();
  EXPECT_EQ(rig.state().backlogPaths.size(), 2U);
  EXPECT_EQ(rig.state().backlogSelected.size(), 2U);
  // One report for each file: the first failure does not keep the second from being tried.
  EXPECT_EQ(rig.reports("queue_remove_item_failed").size(), 2U);
  EXPECT_TRUE(rig.consoleHas("[glimmerbox] failed to remove selected item {\"path\":\"" + rig.files[0]));
}

TEST(ReviewQueue, UploadSelectedUploadsOneAfterAnotherAndKeepsTheFailedOneTicked) {
  QueueRig rig({{"A.png", kFriday}, {"B.png", kFriday - kHour}, {"C.png", kFriday - 2 * kHour}});
  rig.startSignedIn();
  // Ticked in the order of files, which is also the order the batch sends them in.
  for (const auto& path : rig.files) {
    tick(rig, path, true);
  }
  rig.api.scriptAnswer("/api/screenshots", {201, R"({"id":"1"})"});
  // Refused (a failure for now would wait and go out with the next success).
  rig.api.scriptAnswer("/api/screenshots", {422, R"({"error":"try later"})"});
  // The scripted answers are used in turn: A succeeds, B is refused and C succeeds, so C shows
  // that a refusal does not stop the batch.
  rig.api.scriptAnswer("/api/screenshots", {201, R"({"id":"3"})"});
  rig.dom.send({{"type", "click"}, {"id", "backlog-upload-btn"}});
  // Checked before the loop runs: the click itself has to mark the batch as running, or a second
  // click could start another one.
  EXPECT_TRUE(rig.dom.disabled("backlog-upload-btn")) << "disabled for the whole batch";
  // At 800 ms A has gone out after its 700 ms wait, and B's own wait is still running.
  rig.settle(milliseconds(800));
  EXPECT_TRUE(rig.dom.disabled("backlog-upload-btn"));
  EXPECT_EQ(rig.uploads().size(), 1U) << "one at a time";
  rig.settle(seconds(3));
  EXPECT_EQ(rig.uploads().size(), 3U);
  // The refused file keeps both its place and its tick, so the user can send it again with one
  // click.
  EXPECT_EQ(rig.state().backlogPaths, std::vector<std::string>{rig.files[1]});
  EXPECT_EQ(rig.state().backlogSelected, std::vector<std::string>{rig.files[1]});
  EXPECT_FALSE(rig.dom.disabled("backlog-upload-btn"));
  EXPECT_EQ(rig.reports("upload_failed")[0]["event_data"]["source"], "backlog");
}

// The batch was started with both files ticked, so it must look at the queue again before each one
// instead of trusting its first list.
TEST(ReviewQueue, AFileRemovedWhileTheBatchRunsIsNeverSentAndStaysIgnored) {
  QueueRig rig({{"A.png", kFriday}, {"B.png", kFriday - kHour}});
  rig.startSignedIn();
  tick(rig, rig.files[0], true);
  tick(rig, rig.files[1], true);
  rig.dom.send({{"type", "click"}, {"id", "backlog-upload-btn"}});
  rig.settle();
  // A path counts as in flight from the start of its 700 ms wait, before any request is made. B is
  // not there yet and can still be removed.
  ASSERT_TRUE(rig.controller->pipeline().inFlight(rig.files[0])) << "the first is being sent";
  clickList(rig, "ignore", rig.files[1], "button");
  rig.dom.send({{"type", "click"}, {"id", "ignore-confirm-ignore"}});
  rig.settle();
  ASSERT_EQ(rig.ledgerEntry(rig.files[1])["status"], "ignored");

  rig.settle(seconds(3));
  ASSERT_EQ(rig.uploads().size(), 1U);
  EXPECT_EQ(rig.uploads()[0].parts[0].fileName, "A.png");
  EXPECT_EQ(rig.ledgerEntry(rig.files[0])["status"], "uploaded");
  EXPECT_EQ(rig.ledgerEntry(rig.files[1])["status"], "ignored");
  // The removal itself counts as one attempt, so a 2 would mean that the batch had recorded
  // something as well.
  EXPECT_EQ(rig.ledgerEntry(rig.files[1])["attempts"], 1) << "the batch wrote nothing for it";
  EXPECT_TRUE(rig.state().backlogPaths.empty());
  // The skipped file must not leave the batch marked as running, since that would keep the upload
  // button disabled.
  EXPECT_FALSE(rig.state().uploadBatchRunning);
}

TEST(ReviewQueue, AFileTheWatcherUploadedDuringTheBatchIsNotSentAgain) {
  QueueRig rig({{"A.png", kFriday}, {"B.png", kFriday - kHour}});
  rig.startSignedIn();
  rig.dom.send({{"type", "click"}, {"id", "backlog-select-all-btn"}});
  rig.host.emitScreenshot(rig.files[1]);  // B changes: the watcher sends it
  // Gives the watcher a head start: B is due at 700 ms and A, whose batch begins at 100 ms, at 800
  // ms. By the time the batch is done with A, B is already uploaded.
  rig.settle(milliseconds(100));
  rig.dom.send({{"type", "click"}, {"id", "backlog-upload-btn"}});
  // B is sent (and leaves the queue) while A waits; then the batch reaches B.
  rig.settle(seconds(3));
  // One request for each file; a third would be the batch sending B again.
  EXPECT_EQ(rig.uploads().size(), 2U);
  EXPECT_EQ(rig.ledgerEntry(rig.files[1])["status"], "uploaded");
  EXPECT_EQ(rig.ledgerEntry(rig.files[1])["attempts"], 1);
  EXPECT_EQ(rig.state().processedTotal, 2);
  EXPECT_TRUE(rig.reports("upload_failed").empty());
}

// Here the recorded files are still in the queue and ticked, so it is the history that has to be
// asked before each upload. A skipped file counts as done, not as failed.
TEST(ReviewQueue, ABatchSkipsEntriesTheHistoryRecordsAsDoneWithoutAFailureRecord) {
  QueueRig rig({{"A.png", kFriday}, {"B.png", kFriday - kHour}, {"C.png", kFriday - 2 * kHour}});
  rig.startSignedIn();
  rig.dom.send({{"type", "click"}, {"id", "backlog-select-all-btn"}});
  // Recorded while queued, as another copy of the program sharing the data folder would leave it.
  test::runTask(rig.loop, rig.history.markIgnored(rig.files[1]));
  test::runTask(rig.loop, rig.history.markUploaded(rig.files[2]));
  rig.dom.send({{"type", "click"}, {"id", "backlog-upload-btn"}});
  rig.settle(seconds(3));
  ASSERT_EQ(rig.uploads().size(), 1U);
  EXPECT_EQ(rig.uploads()[0].parts[0].fileName, "A.png");
  EXPECT_EQ(rig.ledgerEntry(rig.files[1])["status"], "ignored");
  EXPECT_EQ(rig.ledgerEntry(rig.files[2])["status"], "uploaded");
  // Still the one attempt made by markUploaded above.
  EXPECT_EQ(rig.ledgerEntry(rig.files[2])["attempts"], 1);
  EXPECT_TRUE(rig.reports("upload_failed").empty());
}

// Both files are ticked when the button is pressed, but A is in flight. Marking it ignored now
// would clash with the result its upload is about to record.
TEST(ReviewQueue, RemoveSelectedLeavesAFileBeingSentInTheQueue) {
  QueueRig rig({{"A.png", kFriday}, {"B.png", kFriday - kHour}});
  rig.startSignedIn();
  rig.api.scriptAnswer("/api/screenshots", {500, R"({"error":"try later"})"});
  tick(rig, rig.files[0], true);
  rig.dom.send({{"type", "click"}, {"id", "backlog-upload-btn"}});
  // Starts A's wait without letting it run out, so A is in flight but not yet sent.
  rig.settle();
  ASSERT_TRUE(rig.controller->pipeline().inFlight(rig.files[0]));
  tick(rig, rig.files[1], true);
  rig.dom.send({{"type", "click"}, {"id", "backlog-remove-btn"}});
  rig.settle();
  EXPECT_EQ(rig.state().backlogPaths, std::vector<std::string>{rig.files[0]})
      << "stays until its upload ends";
  EXPECT_EQ(rig.state().backlogSelected, std::vector<std::string>{rig.files[0]});
  // A has no entry at all yet: its upload has not ended and its removal was refused.
  EXPECT_TRUE(rig.ledgerEntry(rig.files[0]).is_null()) << "not recorded as ignored";
  EXPECT_EQ(rig.ledgerEntry(rig.files[1])["status"], "ignored");

  // Its upload fails: it is still in the queue, and the user can remove it now.
  rig.settle(seconds(2));
  EXPECT_EQ(rig.ledgerEntry(rig.files[0])["status"], "failed");
  EXPECT_EQ(rig.state().backlogPaths, std::vector<std::string>{rig.files[0]});
  // A was never unticked, so the same button now removes it without a new selection.
  rig.dom.send({{"type", "click"}, {"id", "backlog-remove-btn"}});
  rig.settle();
  EXPECT_EQ(rig.ledgerEntry(rig.files[0])["status"], "ignored");
  EXPECT_TRUE(rig.state().backlogPaths.empty());
}

// Both cases end the batch early, since the next file would meet the same obstacle. The file at
// which it stops gets a failed entry, and those after it get none.
TEST(ReviewQueue, ABatchStopsAtABlockedPlanAndAtSignOut) {
  {
    QueueRig rig({{"A.png", kFriday}, {"B.png", kFriday - kHour}, {"C.png", kFriday - 2 * kHour}});
    Json status = defaultSubscriptionStatus();
    // The status field is left as it was, so can_upload alone is enough to block the plan.
    status["subscription"]["can_upload"] = false;
    rig.api.setSubscriptionStatus(status);
    rig.startSignedIn();
    // Closes the alert raised by the start, so that the check at the end sees the one raised by
    // the batch.
    rig.dom.send({{"type", "click"}, {"id", "subscription-alert-close"}});
    rig.dom.send({{"type", "click"}, {"id", "backlog-select-all-btn"}});
    rig.dom.send({{"type", "click"}, {"id", "backlog-upload-btn"}});
    rig.settle(seconds(3));
    EXPECT_TRUE(rig.uploads().empty());
    // The files were given newest first, so the first one listed is also the first one the batch
    // takes.
    EXPECT_EQ(rig.ledgerEntry(listedPaths(rig)[0])["status"], "failed");
    EXPECT_TRUE(rig.ledgerEntry(listedPaths(rig)[1]).is_null()) << "the batch stopped at the first";
    EXPECT_TRUE(rig.dom.visible("subscription-alert-overlay"));
  }
  {
    QueueRig rig({{"A.png", kFriday}, {"B.png", kFriday - kHour}, {"C.png", kFriday - 2 * kHour}});
    rig.startSignedIn();
    rig.dom.send({{"type", "click"}, {"id", "backlog-select-all-btn"}});
    rig.dom.send({{"type", "click"}, {"id", "backlog-upload-btn"}});
    // A was sent at 700 ms and B has been waiting since then.
    rig.settle(milliseconds(800));
    ASSERT_EQ(rig.uploads().size(), 1U);
    // The second upload is waiting to send when the user signs out.
    rig.dom.send({{"type", "click"}, {"id", "signout-btn"}});
    rig.settle(seconds(3));
    EXPECT_EQ(rig.uploads().size(), 1U);
    // The sign-in is checked again after B's wait, so B fails without a request being made.
    EXPECT_EQ(rig.ledgerEntry(rig.files[1])["lastError"], "Not authenticated");
    EXPECT_TRUE(rig.ledgerEntry(rig.files[2]).is_null()) << "the batch stopped";
  }
}

// Goes through the ways out of the dialog: the cancel button, the backdrop and the confirmation.
// The first two must leave the ledger and the queue alone.
TEST(ReviewQueue, RemovingOneEntryAsksFirstAndCancellingChangesNothing) {
  QueueRig rig({{"Shot 1.png", kFriday}, {"Shot 2.png", kFriday - kHour}});
  rig.startSignedIn();
  clickList(rig, "ignore", rig.files[0], "button");
  EXPECT_TRUE(rig.dom.visible("ignore-confirm-overlay"));
  EXPECT_EQ(rig.dom.text("ignore-confirm-filename"), "Shot 1.png");
  EXPECT_EQ(rig.dom.text("ignore-confirm-text"),
            "Remove Shot 1.png from the queue? This will not delete the image file.");

  rig.dom.send({{"type", "click"}, {"id", "ignore-confirm-cancel"}});
  EXPECT_TRUE(rig.dom.hidden("ignore-confirm-overlay"));
  // Closing also empties the texts, so a hidden dialog keeps no file name.
  EXPECT_EQ(rig.dom.text("ignore-confirm-filename"), "");
  EXPECT_EQ(rig.dom.text("ignore-confirm-text"), "");
  EXPECT_EQ(rig.state().backlogPaths.size(), 2U);
  EXPECT_TRUE(rig.ledgerEntry(rig.files[0]).is_null());

  clickList(rig, "ignore", rig.files[0], "button");
  rig.dom.send({{"type", "backdrop"}, {"id", "ignore-confirm-overlay"}});
  EXPECT_TRUE(rig.dom.hidden("ignore-confirm-overlay"));

  clickList(rig, "ignore", rig.files[0], "button");
  rig.dom.send({{"type", "click"}, {"id", "ignore-confirm-ignore"}});
  rig.settle();
  EXPECT_EQ(rig.state().backlogPaths, std::vector<std::string>{rig.files[1]});
  EXPECT_EQ(rig.ledgerEntry(rig.files[0])["status"], "ignored");
  clickList(rig, "ignore", "", "button");  // a button without a path opens nothing
  EXPECT_TRUE(rig.dom.hidden("ignore-confirm-overlay"));
}

// The subscriber stands in for a page that fails to render: its exception comes out of the state
// change that opens the dialog, and the click's handler has to catch it.
TEST(ReviewQueue, AConfirmationThatCannotOpenIsReportedAndChangesNothing) {
  QueueRig rig({{"Shot 1.png", kFriday}});
  rig.startSignedIn();
  // The page refuses the render that would open the dialog, once.
  bool refused = false;
  auto unsubscribe = rig.store.subscribe([&](const ui::AppState& s) {
    // Throws just once. Later changes go through even while the pending path is still set, so the
    // report can be followed.
    if (s.dialogs.pendingRemovePath && !refused) {
      refused = true;
      throw std::runtime_error("the page refused the dialog");
    }
  });
  // The exception must not leave the handler, as it would then reach the code that delivers page
  // events.
  EXPECT_NO_THROW(clickList(rig, "ignore", rig.files[0], "button"));
  rig.settle();
  const auto reports = rig.reports("ignore_preview_failed");
  ASSERT_EQ(reports.size(), 1U);
  EXPECT_EQ(reports[0]["event_data"]["filePath"], rig.files[0]);
  EXPECT_TRUE(rig.consoleHas("[glimmerbox] failed to ignore {\"path\":\"" + rig.files[0] +
                             "\",\"error\":\"the page refused the dialog\"}"));
  EXPECT_EQ(rig.state().backlogPaths, std::vector<std::string>{rig.files[0]});
  EXPECT_TRUE(rig.ledgerEntry(rig.files[0]).is_null());
  // The subscriber refers to the local refused, so it is taken off before that variable is gone.
  unsubscribe();
}

// The dialog stays open while the file is sent by the other route. The late confirmation must not
// replace "uploaded" with "ignored", because the ledger has to go on saying that the service has
// the file.
TEST(ReviewQueue, ConfirmingAfterTheEntryWasUploadedKeepsItUploaded) {
  QueueRig rig({{"Shot 1.png", kFriday}});
  rig.startSignedIn();
  clickList(rig, "ignore", rig.files[0], "button");
  tick(rig, rig.files[0], true);
  rig.dom.send({{"type", "click"}, {"id", "backlog-upload-btn"}});
  // Covers the 700 ms wait and the answer, so the upload is on record before the confirmation.
  rig.settle(seconds(2));
  ASSERT_EQ(rig.ledgerEntry(rig.files[0])["status"], "uploaded");
  rig.dom.send({{"type", "click"}, {"id", "ignore-confirm-ignore"}});
  rig.settle();
  EXPECT_EQ(rig.ledgerEntry(rig.files[0])["status"], "uploaded");
}

// Cuts off the scheme and host, because imageFor takes just the path. The URL must start with that
// prefix: nothing here checks it, and a shorter text would make substr throw.
std::string pagePath(const std::string& url) {
  return url.substr(std::string("glimmerbox://localhost").size());
}

TEST(ReviewQueue, ThePreviewShowsTheWholeFile) {
  QueueRig rig({{"Shot 1.png", kFriday}});
  rig.startSignedIn();
  clickList(rig, "", rig.files[0], "img");
  EXPECT_TRUE(rig.dom.visible("image-preview-overlay"));
  const std::string src = *rig.dom.attr("image-preview-image", "src");
  ASSERT_TRUE(src.starts_with("glimmerbox://localhost/preview/")) << src;
  const auto image = test::runTask(rig.loop, rig.images.imageFor(pagePath(src)));
  ASSERT_TRUE(image);
  // The bytes are those written by QueueRig, without the "thumb:" that a shrunken picture has in
  // these tests.
  EXPECT_EQ(image->bytes, "\x89PNG Shot 1.png");
  EXPECT_EQ(image->mimeType, "image/png");

  rig.dom.send({{"type", "click"}, {"id", "image-preview-close"}});
  EXPECT_TRUE(rig.dom.hidden("image-preview-overlay"));
  // The attribute is gone, not merely empty, so the page keeps no address for a closed preview.
  EXPECT_FALSE(rig.dom.attr("image-preview-image", "src").has_value());
  clickList(rig, "", rig.files[0], "img");
  rig.dom.send({{"type", "backdrop"}, {"id", "image-preview-overlay"}});
  EXPECT_TRUE(rig.dom.hidden("image-preview-overlay"));
}

// An address works while three things hold: the file is queued, the dialog is open and the token
// was made for a preview. The test breaks them one after another.
TEST(ReviewQueue, APreviewIsOnlyForAQueuedFileAndOnlyWhileItsDialogIsOpen) {
  QueueRig rig({{"Shot 1.png", kFriday}});
  // On the disk but not among the files the scan finds, so it never enters the queue.
  const std::string elsewhere = rig.putOnDesktop("Not queued.png");
  rig.startSignedIn();
  // Asks for the picture as the page would, and tells whether there was one.
  const auto served = [&](const std::string& url) {
    return test::runTask(rig.loop, rig.images.imageFor(pagePath(url))).has_value();
  };

  // The page names a file the queue does not hold: no dialog, no address.
  clickList(rig, "", elsewhere, "img");
  EXPECT_TRUE(rig.dom.hidden("image-preview-overlay"));
  EXPECT_FALSE(rig.dom.attr("image-preview-image", "src").has_value());

  // A thumbnail's token does not open the whole file.
  const std::string thumb = rig.dom.children("backlog-list")[0]["children"][0]["attrs"]["src"];
  // Takes the token after the last slash of the thumbnail's address and puts it into a preview
  // address. The two kinds of token are not interchangeable.
  EXPECT_FALSE(served("glimmerbox://localhost/preview/" + thumb.substr(thumb.rfind('/') + 1)));

  clickList(rig, "", rig.files[0], "img");
  const std::string first = *rig.dom.attr("image-preview-image", "src");
  EXPECT_TRUE(served(first));
  rig.dom.send({{"type", "click"}, {"id", "image-preview-close"}});
  EXPECT_FALSE(served(first)) << "the dialog closed";

  clickList(rig, "", rig.files[0], "img");
  const std::string second = *rig.dom.attr("image-preview-image", "src");
  // Each opening gives a new token, so the address from the first one stays dead even though the
  // same file is shown again.
  EXPECT_NE(second, first);
  EXPECT_TRUE(served(second));
  // The dialog has not been closed here: leaving the queue is enough to end the preview.
  rig.queue.removeFromQueue({rig.files[0]});
  EXPECT_FALSE(served(second)) << "the file left the queue";
}

// The index is the place in the list as shown, newest first, and the result is in the form
// imageFor takes.
std::string thumbPath(const ControllerRig& rig, std::size_t index) {
  const std::string src = rig.dom.children("backlog-list")[index]["children"][0]["attrs"]["src"];
  return src.substr(std::string("glimmerbox://localhost").size());
}

// A thumbnail is made when its address is first asked for, then kept for later requests until the
// file leaves the queue.
TEST(QueuePictures, ThumbnailsAreMadeOnceAndOnlyForQueuedFiles) {
  QueueRig rig({{"Shot 1.png", kFriday}, {"Shot 2.png", kFriday - kHour}});
  rig.startSignedIn();
  const std::string first = thumbPath(rig, 0);
  const auto made = test::runTask(rig.loop, rig.images.imageFor(first));
  ASSERT_TRUE(made);
  // The rig's thumbnailer puts "thumb:" before the file's bytes, which proves that the picture
  // went through it.
  EXPECT_EQ(made->bytes, "thumb:\x89PNG Shot 1.png");
  EXPECT_EQ(made->mimeType, "image/jpeg");
  (void)test::runTask(rig.loop, rig.images.imageFor(first));
  // Still one after the second request, which was answered with the picture already made.
  EXPECT_EQ(rig.thumbnailer.made, 1);

  // None of these three addresses was given out by the list, so each has to end without a picture.
  EXPECT_FALSE(test::runTask(rig.loop, rig.images.imageFor("/thumb/00000000000000000000000000000000")));
  EXPECT_FALSE(test::runTask(rig.loop, rig.images.imageFor("/thumb/../../etc/passwd")));
  EXPECT_FALSE(test::runTask(rig.loop, rig.images.imageFor("/assets/../thumb/x")));

  // Gone from the queue: its URLs lead nowhere.
  clickList(rig, "ignore", rig.files[0], "button");
  rig.dom.send({{"type", "click"}, {"id", "ignore-confirm-ignore"}});
  rig.settle();
  // This very address worked above and its picture was already made, so the removal must drop the
  // kept picture along with the token.
  EXPECT_FALSE(test::runTask(rig.loop, rig.images.imageFor(first)));
}

TEST(QueuePictures, APictureTheDesktopCacheHoldsIsAskedForAgainRatherThanHeld) {
  QueueRig rig({{"Shot 1.png", kFriday}});
  // The thumbnailer now says that its pictures are already in the desktop's own cache.
  rig.thumbnailer.cachedPictures = true;
  rig.startSignedIn();
  const std::string first = thumbPath(rig, 0);
  const auto made = test::runTask(rig.loop, rig.images.imageFor(first));
  ASSERT_TRUE(made);
  EXPECT_EQ(made->bytes, "thumb:\x89PNG Shot 1.png");
  const auto again = test::runTask(rig.loop, rig.images.imageFor(first));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->bytes, made->bytes);
  // Two, where the test above has one: a picture that the desktop keeps is fetched anew for each
  // request instead of being held a second time in memory.
  EXPECT_EQ(rig.thumbnailer.made, 2);
  EXPECT_EQ(thumbPath(rig, 0), first) << "the same address: nothing failed";
}

TEST(QueuePictures, AFileThatCannotBeShrunkGivesAnEmptyPictureAndIsTriedAgainAtTheNextBuild) {
  QueueRig rig({{"Shot 1.png", kFriday}});
  // Replaces the PNG text written by QueueRig with content the rig's thumbnailer cannot shrink.
  writeFile(rig.files[0], "broken");
  rig.startSignedIn();
  const std::string before = thumbPath(rig, 0);
  const auto empty = test::runTask(rig.loop, rig.images.imageFor(before));
  // A failure still gives a picture, an empty GIF, so the page gets an answer to show and not an
  // error.
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->mimeType, "image/gif");

  writeFile(rig.files[0], "\x89PNG fixed");
  // Repairs the file, then causes a render that has nothing to do with the list.
  rig.dom.send({{"type", "click"}, {"id", "nav-settings-btn"}});
  EXPECT_EQ(thumbPath(rig, 0), before) << "a change elsewhere leaves the list as it is";
  tick(rig, rig.files[0], true);  // a change of the list rebuilds it
  const std::string after = thumbPath(rig, 0);
  // The entry needs a new address, because a page that has already loaded the old one has no
  // reason to ask for it again.
  EXPECT_NE(after, before);
  const auto made = test::runTask(rig.loop, rig.images.imageFor(after));
  EXPECT_EQ(made->bytes, "thumb:\x89PNG fixed");
}

// The backlog-list patches the page has received so far.
std::vector<Json> listPatches(const ControllerRig& rig) {
  std::vector<Json> sent;
  for (const Json& patches : rig.dom.applied()) {
    for (const Json& patch : patches) {
      // Reads with a default, so a patch without an op or an id is passed over instead of
      // throwing.
      if (patch.value("op", "") == "children" && patch.value("id", "") == "backlog-list") {
        sent.push_back(patch);
      }
    }
  }
  return sent;
}

// Progress changes the state several times a second. Sending the list each time would rebuild its
// elements for nothing, so it has to stay out of those renders.
TEST(ReviewQueue, TheListIsSentOnlyWhenItsEntriesOrTicksChange) {
  QueueRig rig({{"Shot 1.png", kFriday}, {"Shot 2.png", kFriday - kHour}});
  // A picture that fails gets a new address at the next build of the list. This makes sure that
  // such a failure does not by itself cause a build.
  writeFile(rig.files[0], "broken");
  rig.startSignedIn();
  // The page loads the pictures; one of them cannot be made.
  (void)test::runTask(rig.loop, rig.images.imageFor(thumbPath(rig, 0)));
  (void)test::runTask(rig.loop, rig.images.imageFor(thumbPath(rig, 1)));
  // Counted after both pictures were asked for, so what follows is compared with a list that has
  // settled.
  const std::size_t sentBefore = listPatches(rig).size();
  const std::size_t rendersBefore = rig.dom.applied().size();

  // An upload of a new screenshot: its progress re-renders the page every 220 ms.
  rig.host.emitScreenshot(rig.putOnDesktop("Screenshot new.png"));
  rig.settle(seconds(3));
  ASSERT_EQ(rig.uploads().size(), 1U);
  // Proves that the page really was rendered meanwhile. The bar alone changes at the start, at
  // 220, 440 and 660 ms, at the end and when it is reset.
  EXPECT_GE(rig.dom.applied().size() - rendersBefore, 5U);
  EXPECT_EQ(listPatches(rig).size(), sentBefore) << "nothing in the list changed";

  // A tick changes it: sent once, with the box ticked.
  tick(rig, rig.files[1], true);
  const auto sent = listPatches(rig);
  ASSERT_EQ(sent.size(), sentBefore + 1);
  // Shot 2 is an hour older and therefore second in the list.
  const Json& item = sent.back()["children"][1];
  EXPECT_EQ(pathOfItem(item), rig.files[1]);
  EXPECT_TRUE(item["children"][2]["children"][2]["attrs"].contains("checked"));
  rig.dom.send({{"type", "click"}, {"id", "nav-settings-btn"}});
  // Changing the view renders the page again but must not add a list patch.
  EXPECT_EQ(listPatches(rig).size(), sentBefore + 1);
}

// File names come from outside the program, so they have to reach the page as plain text and the
// service byte for byte.
TEST(ReviewQueue, HostileFileNamesAreShownAsTextAndUploadedByTheirExactName) {
  // The names hold markup, both kinds of quotes, U+202E, which shows the text after it from right
  // to left, and Hebrew letters.
  const std::string names[] = {"Screenshot <img src=x onerror=alert(1)>.png",
                               "Screenshot \"quoted\" 'too'.png", "Screenshot \u202Egnp.exe.png",
                               "Screenshot \u05e9\u05dc\u05d5\u05dd.png"};
  // The times lie one millisecond apart, so the list keeps the files in the order of names.
  QueueRig rig(
      {{names[0], kFriday}, {names[1], kFriday - 1}, {names[2], kFriday - 2}, {names[3], kFriday - 3}});
  rig.startSignedIn();
  const Json items = rig.dom.children("backlog-list");
  ASSERT_EQ(items.size(), 4U);
  for (std::size_t i = 0; i < 4; ++i) {
    const Json& name = items[i]["children"][1]["children"][0];
    EXPECT_EQ(name["tag"], "p");
    EXPECT_EQ(name["text"], names[i]);
    // An element built from the name's markup would show up as a child here.
    EXPECT_FALSE(name.contains("children"));
  }
  clickList(rig, "ignore", rig.files[0], "button");
  EXPECT_EQ(rig.dom.text("ignore-confirm-text"),
            "Remove " + names[0] + " from the queue? This will not delete the image file.");
  rig.dom.send({{"type", "click"}, {"id", "ignore-confirm-cancel"}});

  rig.dom.send({{"type", "click"}, {"id", "backlog-select-all-btn"}});
  rig.dom.send({{"type", "click"}, {"id", "backlog-upload-btn"}});
  // Four uploads one after another wait 4 * 700 ms = 2.8 s, which fits into the 5 s.
  rig.settle(seconds(5));
  std::vector<std::string> sent;
  for (const auto& upload : rig.uploads()) {
    // A part need not have a file name; a missing one becomes an empty text and fails the
    // comparison below instead of throwing.
    sent.push_back(upload.parts[0].fileName.value_or(""));
  }
  EXPECT_EQ(sent, (std::vector<std::string>{names[0], names[1], names[2], names[3]}));
}

}  // namespace
}  // namespace gbx::test
