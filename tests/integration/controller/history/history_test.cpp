// The history view: the ledger's latest entries with their outcome, kept
// current, "Try again" for a failed upload and "Show in folder".
#include <gtest/gtest.h>

#include <fstream>

#include "integration/controller/controller_rig.hpp"

namespace gbx::test {
// Named, not anonymous: the test files of a program are compiled together.
namespace history_test {

using std::chrono::milliseconds;

// Lets the 700 ms wait before an upload run out, so on return the file has been sent and its
// answer recorded. The returned path is also the key of the file's ledger entry.
std::string announce(ControllerRig& rig, const std::string& name) {
  const std::string path = rig.putOnDesktop(name);
  rig.host.emitScreenshot(path);
  rig.settle(milliseconds(700));
  return path;
}

// Each row of the list as "name | status | buttons".
std::vector<std::string> rows(const ControllerRig& rig) {
  std::vector<std::string> out;
  for (const Json& item : rig.dom.children("history-list")) {
    // A row's children are the picture, the text block and the buttons, in that order. The text
    // block's second child is skipped, so the expected strings do not depend on it.
    const Json& meta = item["children"][1];
    std::string line = meta["children"][0]["text"].get<std::string>() + " | " +
                       meta["children"][2]["text"].get<std::string>() + " |";
    for (const Json& button : item["children"][2]["children"]) {
      line += " " + button["text"].get<std::string>();
    }
    out.push_back(line);
  }
  return out;
}

// The path is sent as given, so a test can also name a file the list does not show. Nothing is
// settled here: a caller that expects an upload or a report has to let the loop run afterwards.
void click(ControllerRig& rig, const std::string& action, const std::string& path) {
  rig.dom.send({{"type", "list-click"},
                {"id", "history-list"},
                {"action", action},
                {"path", path},
                {"tag", "button"}});
}

TEST(History, IsReachedFromTheSidebarAndSaysSoWhenEmpty) {
  ControllerRig rig;
  rig.startSignedIn();
  // Navigation takes effect within the event, so the page is checked without settling the loop.
  rig.dom.send({{"type", "click"}, {"id", "nav-history-btn"}});
  EXPECT_TRUE(rig.dom.visible("view-history"));
  EXPECT_TRUE(rig.dom.hidden("view-dashboard"));
  EXPECT_TRUE(rig.dom.hasClass("nav-history-btn", "nav-item--active"));
  EXPECT_FALSE(rig.dom.hasClass("nav-dashboard-btn", "nav-item--active"));
  EXPECT_TRUE(rig.dom.visible("history-empty"));
  EXPECT_TRUE(rig.dom.hidden("history-list"));
  rig.dom.send({{"type", "click"}, {"id", "nav-settings-btn"}});
  EXPECT_TRUE(rig.dom.hidden("view-history"));
  EXPECT_TRUE(rig.dom.visible("view-settings"));
}

// The second upload is refused with 422, which leaves a failed entry with a button. The same row
// must then turn to uploaded after the click, without the view being opened again.
TEST(History, ShowsUploadsAndFailuresNewestFirstAsTheyHappenAndTryAgainSendsTheFailedOne) {
  ControllerRig rig;
  rig.startSignedIn();
  announce(rig, "Screenshot 1.png");
  // Puts time between the two uploads, so that newest first has one clear answer.
  rig.settle(milliseconds(2000));
  // A refusal the service means (a transient one would wait and go out by itself).
  rig.api.scriptAnswer("/api/screenshots", {422, R"({"error":"unreadable upload"})"});
  const std::string failed = announce(rig, "Screenshot 2.png");
  EXPECT_TRUE(rig.dom.hidden("history-empty"));
  EXPECT_EQ(
      rows(rig),
      (std::vector<std::string>{
          R"(Screenshot 2.png | Failed: API upload failed (422): {"error":"unreadable upload"} | Try again Show in folder)",
          "Screenshot 1.png | Uploaded | Show in folder"}));
  const Json thumb = rig.dom.children("history-list")[0]["children"][0];
  EXPECT_TRUE(thumb["attrs"]["src"].get<std::string>().starts_with("glimmerbox://localhost/thumb/"));
  EXPECT_EQ(thumb["attrs"]["loading"], "lazy");

  rig.settle(milliseconds(9000));  // past the repeat window
  click(rig, "retry", failed);
  rig.settle(milliseconds(700));
  // The three requests are the first file, the refused one and its repeat. The scripted 422 was
  // used up by the refusal, so the repeat gets the rig's ordinary success.
  EXPECT_EQ(rig.uploads().size(), 3U);
  EXPECT_EQ(rig.ledgerEntry(failed)["status"], "uploaded");
  EXPECT_EQ(rows(rig)[0], "Screenshot 2.png | Uploaded | Show in folder");
}

// The failure is made while signed in, then the user signs out. The button must stay in the row
// but be disabled and say why.
TEST(History, TryAgainIsOfferedOnlyForAFailureAndOnlySignedIn) {
  ControllerRig rig;
  rig.startSignedIn();
  rig.api.scriptAnswer("/api/screenshots", {422, "{}"});
  const std::string failed = announce(rig, "Screenshot 1.png");
  rig.dom.send({{"type", "click"}, {"id", "signout-btn"}});
  // Goes past the repeat window, so that the missing upload below can only be put down to the
  // sign-out.
  rig.settle(milliseconds(9000));
  const Json retry = rig.dom.children("history-list")[0]["children"][2]["children"][0];
  EXPECT_EQ(retry["text"], "Try again");
  EXPECT_TRUE(retry["attrs"].contains("disabled"));
  EXPECT_EQ(retry["attrs"]["title"], "Sign in to upload screenshots.");
  click(rig, "retry", failed);  // a page that sends it anyway
  rig.settle(milliseconds(700));
  // The one request is the refused upload from before the sign-out.
  EXPECT_EQ(rig.uploads().size(), 1U);
}

// Writes a ledger of 62 entries before the start: 60 uploaded, one ignored and one waiting. The
// view keeps the 50 with the latest attempts.
TEST(History, ListsRemovedAndWaitingEntriesAndOnlyTheLatestFifty) {
  ControllerRig rig;
  // The entries are dated by the loop's virtual clock, because the program under test reads its
  // time there.
  const std::int64_t now = rig.loop.now();
  Json byPath = Json::object();
  for (int i = 0; i < 60; ++i) {
    const std::string path = (rig.desktop / ("Screenshot " + std::to_string(i) + ".png")).string();
    // The times rise with i, so Screenshot 59 is the newest of these at now - 99,941. That is
    // still older than the two entries added below, at now - 10 and now - 5.
    byPath[path] = {{"filePath", path},
                    {"status", "uploaded"},
                    {"uploadedAt", now - 100'000 + i},
                    {"lastAttemptAt", now - 100'000 + i},
                    {"attempts", 1}};
  }
  const std::string ignored = (rig.desktop / "Ignored.png").string();
  byPath[ignored] = {
      {"filePath", ignored}, {"status", "ignored"}, {"lastAttemptAt", now - 10}, {"attempts", 1}};
  // Still waiting after the start's try: the service is down for now.
  const std::string waiting = rig.putOnDesktop("Waiting.png");
  rig.api.scriptAnswer("/api/screenshots", {503, "{}"});
  byPath[waiting] = {{"filePath", waiting}, {"status", "failed"},     {"lastAttemptAt", now - 5},
                     {"attempts", 1},       {"lastError", "offline"}, {"retryAt", now + 60'000},
                     {"retryCount", 1}};
  // The ledger file has to be in place before the start, which loads it, and the folder may not
  // exist yet.
  std::filesystem::create_directories(rig.dataDir);
  std::ofstream(rig.dataDir / "upload-history.json")
      << Json{{"uploadHistory", {{"version", 1}, {"byPath", byPath}}}}.dump();
  rig.startSignedIn();

  const auto listed = rows(rig);
  ASSERT_EQ(listed.size(), 50U);
  // Just the beginning is compared, as the text in the brackets tells of the wait.
  EXPECT_TRUE(listed[0].starts_with("Waiting.png | Waiting to try again (")) << listed[0];
  EXPECT_TRUE(listed[0].ends_with("| Show in folder")) << "the program tries again by itself";
  EXPECT_EQ(listed[1], "Ignored.png | Removed from the queue | Show in folder");
  EXPECT_EQ(listed[2], "Screenshot 59.png | Uploaded | Show in folder");
  // Two rows are taken by the newer entries, which leaves 48 for the uploads: 59 down to 12.
  EXPECT_EQ(listed[49], "Screenshot 12.png | Uploaded | Show in folder");
}

TEST(History, ShowInFolderOpensTheFilesFolderAndNothingTheViewDoesNotList) {
  ControllerRig rig;
  rig.startSignedIn();
  const std::string path = announce(rig, "Screenshot 1.png");
  click(rig, "show-folder", path);
  EXPECT_EQ(rig.opener.foldersOpened, (std::vector<std::string>{rig.desktop.string()}));

  // Neither path belongs to a row, so the count of opened folders has to stay at one.
  click(rig, "show-folder", "/etc/passwd");
  click(rig, "show-folder", "");
  EXPECT_EQ(rig.opener.foldersOpened.size(), 1U);

  // Makes the next opening fail: the click must not throw, and one report must go out instead.
  rig.opener.failWith = "no file manager";
  click(rig, "show-folder", path);
  rig.settle();
  EXPECT_EQ(rig.reports("show_in_folder_failed").size(), 1U);
}

}  // namespace history_test
}  // namespace gbx::test
