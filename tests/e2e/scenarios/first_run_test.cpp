// A new user end to end: a fresh install watches after the first sign-in and
// says where, once; the history shows what happened to each screenshot and
// sends a failed one again; the progress names the file and the plan's usage
// follows the uploads.
#include <algorithm>
#include <chrono>

#include "e2e/scenarios/scenario_test.hpp"
#include "e2e/scenarios/screenshot_files.hpp"

namespace gbx::test {
namespace {

using namespace std::chrono_literals;
using FirstRunTest = ScenarioTest;

class FirstRunWithFaultsTest : public ScenarioTest {
 protected:
  FirstRunWithFaultsTest() : ScenarioTest(devservice::Plan::Active, ApiRoute::throughProxy) {}
};

constexpr const char* kFirstName = "Screenshot 2026-12-17 at 09.00.01.png";
constexpr const char* kSecondName = "Screenshot 2026-12-17 at 09.00.02.png";
constexpr const char* kThirdName = "Screenshot 2026-12-17 at 09.00.03.png";

// Each history row as "name | status".
Json historyRows(const WebDriverSession& page) {
  return page.execute(
      "return Array.from(document.querySelectorAll('#history-list .history-item'),"
      " (el) => el.querySelector('.history-name').textContent + ' | ' +"
      " el.querySelector('.history-status').textContent);");
}

TEST_F(FirstRunTest, AFreshInstallWatchesAfterTheFirstSignInAndSaysWhereOnce) {
  start();
  signInAsDemo();
  // Nothing else: no settings, no "Start watcher".
  waitForText("watcher-summary", "Active");
  waitUntilShown("watch-notice");
  // The folders from home, as the user knows them.
  const std::string notice = textOf("watch-notice-text");
  EXPECT_TRUE(notice.starts_with("Glimmerbox uploads new screenshots from ~/Desktop")) << notice;
  EXPECT_TRUE(notice.ends_with(". Change this in Settings.")) << notice;
  EXPECT_FALSE(shown("watcher-stopped"));
  EXPECT_EQ(programFile("preferences.json"), (Json{{"watcherAutostart", true}}));

  writeScreenshot(desktopFolder(), kFirstName, 0x2f67d8);
  waitForText("processed-total", "1");
  ASSERT_EQ(receivedUploads().size(), 1U) << serviceLog();

  click("watch-notice-dismiss");
  waitUntilHidden("watch-notice");

  // The next start keeps watching and says nothing more.
  restart();
  waitForText("auth-chip", "Signed In");
  waitForText("watcher-summary", "Active");
  EXPECT_FALSE(shown("watch-notice"));
}

TEST_F(FirstRunWithFaultsTest, TheHistoryShowsAnUploadAndOneWaitingThatGoesOutWithTheNext) {
  start();
  signInAsDemo();
  waitForText("watcher-summary", "Active");
  click("nav-history-btn");
  waitUntilShown("view-history");
  EXPECT_TRUE(shown("history-empty"));

  writeScreenshot(desktopFolder(), kFirstName, 0x2f67d8);
  waitUntil([&] { return historyRows(page()) == Json::array({std::string(kFirstName) + " | Uploaded"}); },
            "the upload in the history");

  // The service never gets the second one: the connection is cut mid-request.
  // A cut is worth another try, so the history says it waits.
  apiProxy().script("/api/screenshots", ProxyFault{ProxyFault::Kind::CutRequest, 100, 0ms}, 1);
  writeScreenshot(desktopFolder(), kSecondName, 0x43d08d);
  waitUntil(
      [&] {
        const Json rows = historyRows(page());
        return rows.size() == 2 &&
               rows[0].get<std::string>().starts_with(std::string(kSecondName) + " | Waiting to try again");
      },
      "the waiting one at the top of the history");
  EXPECT_EQ(historyRows(page())[1], std::string(kFirstName) + " | Uploaded");
  EXPECT_EQ(receivedUploads().size(), 1U);

  // The next upload that goes through takes the waiting one with it.
  writeScreenshot(desktopFolder(), kThirdName, 0x8d43d0);
  waitUntil(
      [&] {
        const Json rows = historyRows(page());
        return rows.size() == 3 && std::ranges::all_of(rows, [](const Json& row) {
                 return row.get<std::string>().ends_with(" | Uploaded");
               });
      },
      "all three uploaded");
  EXPECT_EQ(receivedUploads().size(), 3U) << serviceLog();
  EXPECT_FALSE(shown("history-empty"));
}

TEST_F(FirstRunWithFaultsTest, TheProgressNamesTheFileAndTheUsageFollowsTheUploads) {
  start();
  signInAsDemo();
  waitForText("watcher-summary", "Active");
  showSettings();
  waitForText("subscription-usage", "0/100 used");
  showDashboard();

  // Held on its way for a while, so the bar can be read while it runs.
  apiProxy().script("/api/screenshots", ProxyFault{ProxyFault::Kind::HoldRequest, 0, 3s}, 1);
  writeScreenshot(desktopFolder(), kFirstName, 0x2f67d8);
  waitUntilShown("upload-progress-file");
  EXPECT_EQ(textOf("upload-progress-file"), kFirstName);
  waitForText("processed-total", "1");
  writeScreenshot(desktopFolder(), kSecondName, 0x43d08d);
  waitForText("processed-total", "2");

  showSettings();
  waitForText("subscription-usage", "2/100 used");
}

}  // namespace
}  // namespace gbx::test
