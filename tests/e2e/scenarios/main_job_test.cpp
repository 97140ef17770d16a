// The program's main job end to end: a screenshot saved into ~/Desktop while
// the watcher runs reaches the dev service once, and the dashboard, the recent
// uploads, the gallery and the upload history all say so.
#include <regex>

#include "e2e/scenarios/scenario_test.hpp"
#include "e2e/scenarios/screenshot_files.hpp"

namespace gbx::test {
namespace {

using MainJobTest = ScenarioTest;

constexpr const char* kFirstName = "Screenshot 2026-12-16 at 10.22.31.png";
constexpr const char* kSecondName = "Screen Shot 2026-12-16 at 10.25.02.png";

// "03/07/2025 4:05PM"
const std::regex kSyncTime(R"(\d{2}/\d{2}/\d{4} ([1-9]|1[0-2]):\d{2}(AM|PM))");

std::string stem(const std::string& name) {
  return std::filesystem::path(name).stem().string();
}

Json recentUploadNames(const WebDriverSession& page) {
  // The list sits in a view that nothing shows: read through the DOM.
  return page.execute(
      "return Array.from(document.querySelectorAll('#recent-uploads-list .recent-upload-name'),"
      " (el) => el.textContent);");
}

TEST_F(MainJobTest, AScreenshotSavedToTheDesktopIsUploadedOnce) {
  start();
  signInAsDemo();
  startWatcher();
  EXPECT_EQ(textOf("processed-total"), "0");
  EXPECT_EQ(textOf("last-sync-time"), "No sync yet");

  // Written in place, so the watcher announces it more than once (created, written).
  const auto first = writeScreenshot(desktopFolder(), kFirstName, 0x2f67d8);
  waitForText("processed-total", "1");
  // The bar hides 1.2 s after the latest upload ends; a second upload of the
  // file would still hold it, and would show in the count.
  waitUntilHidden("upload-progress");
  EXPECT_EQ(textOf("processed-total"), "1");
  EXPECT_TRUE(std::regex_match(textOf("last-sync-time"), kSyncTime)) << textOf("last-sync-time");
  EXPECT_EQ(recentUploadNames(page()), Json::array({kFirstName}));

  const auto uploads = receivedUploads();
  ASSERT_EQ(uploads.size(), 1U) << serviceLog();
  // The program may send it recompressed, under the same name with another extension.
  EXPECT_EQ(stem(uploads[0].value("file_name", "")), stem(kFirstName));
  EXPECT_EQ(uploads[0].value("email", ""), service().demoAccount().email);
  EXPECT_EQ(uploads[0].value("source", ""), "desktop_app");
  EXPECT_NE(galleryPage().find(stem(kFirstName)), std::string::npos);

  const Json entry = ledgerEntry(first);
  EXPECT_EQ(entry.value("status", ""), "uploaded") << entry;
  EXPECT_EQ(entry.value("attempts", 0), 1) << entry;

  // Saved over later, the file is known and not sent again; the next screenshot
  // is. The watcher reports in order, so once the second is counted the first's
  // report has been dealt with.
  writeScreenshot(desktopFolder(), kFirstName, 0x43d08d);
  writeScreenshot(desktopFolder(), kSecondName, 0xf2b450);
  waitForText("processed-total", "2");
  waitUntilHidden("upload-progress");
  EXPECT_EQ(textOf("processed-total"), "2");
  EXPECT_EQ(recentUploadNames(page()), Json::array({kSecondName, kFirstName}));
  const auto after = receivedUploads();
  ASSERT_EQ(after.size(), 2U) << serviceLog();
  EXPECT_EQ(stem(after[1].value("file_name", "")), stem(kSecondName));
  EXPECT_EQ(ledgerEntry(first).value("attempts", 0), 1);
}

}  // namespace
}  // namespace gbx::test
