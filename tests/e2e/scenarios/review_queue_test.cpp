// The review queue end to end: older screenshots found at start are listed
// newest first with their pictures; two are ticked and uploaded, the third is
// removed through the confirmation, and after a restart none of them returns.
// A file removed while a batch of uploads runs is never sent.
#include <array>
#include <chrono>
#include <ctime>

#include "e2e/scenarios/scenario_test.hpp"
#include "e2e/scenarios/screenshot_files.hpp"

namespace gbx::test {
namespace {

using namespace std::chrono_literals;
using ReviewQueueTest = ScenarioTest;

class ReviewQueueWithHeldUploadsTest : public ScenarioTest {
 protected:
  ReviewQueueWithHeldUploadsTest() : ScenarioTest(devservice::Plan::Active, ApiRoute::throughProxy) {}
};

// A queue entry's time in local time: "Fri 03/07/2025 4:05PM".
std::string queueTimeLabel(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&seconds, &local);
  std::array<char, 32> date{};
  std::strftime(date.data(), date.size(), "%a %m/%d/%Y", &local);
  std::array<char, 8> minutes{};
  std::strftime(minutes.data(), minutes.size(), "%M", &local);
  const int hour = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
  return std::string(date.data()) + " " + std::to_string(hour) + ":" + minutes.data() +
         (local.tm_hour < 12 ? "AM" : "PM");
}

Json queuedNames(const WebDriverSession& page) {
  return page.execute(
      "return Array.from(document.querySelectorAll('#backlog-list .backlog-item .backlog-name'),"
      " (el) => el.textContent);");
}

// Each listed thumbnail as [naturalWidth, naturalHeight] once loaded, null before.
Json thumbnailSizes(const WebDriverSession& page) {
  return page.execute(
      "return Array.from(document.querySelectorAll('#backlog-list .backlog-thumb'),"
      " (img) => img.complete && img.naturalWidth > 0 ? [img.naturalWidth, img.naturalHeight] : null);");
}

// The picture itself, scaled or not: a file that cannot be read gives a 1 x 1 stand-in.
bool isScreenshotPicture(const Json& size) {
  if (!size.is_array()) {
    return false;
  }
  const int width = size[0].get<int>();
  const int height = size[1].get<int>();
  return width > 1 && width * kScreenshotHeight == height * kScreenshotWidth;
}

void tick(const WebDriverSession& page, const std::filesystem::path& file) {
  page.click(
      page.byCss("#backlog-list input[type=checkbox]" + attributeSelector("data-path", file.string())));
}

TEST_F(ReviewQueueTest, OlderScreenshotsAreListedUploadedAndRemovedForGood) {
  const auto now = std::chrono::system_clock::now();
  const auto oldest = writeScreenshot(desktopFolder(), "Screenshot 2026-12-14 at 09.00.00.png", 0xff6e7a);
  const auto middle = writeScreenshot(desktopFolder(), "Screenshot 2026-12-14 at 10.00.00.png", 0x43d08d);
  const auto newest = writeScreenshot(desktopFolder(), "Screenshot 2026-12-14 at 11.00.00.png", 0x4c8dff);
  // Saved in another order than their names say: the list follows the files' times.
  setModifiedTime(oldest, now - 3h);
  setModifiedTime(newest, now - 1h);
  setModifiedTime(middle, now - 2h);

  start();
  signInAsDemo();
  const Json listed =
      Json::array({newest.filename().string(), middle.filename().string(), oldest.filename().string()});
  waitUntil([&] { return queuedNames(page()) == listed; }, "the three screenshots, newest first");
  EXPECT_FALSE(shown("backlog-empty"));
  waitUntil(
      [&] {
        const Json sizes = thumbnailSizes(page());
        return sizes.size() == 3 && std::ranges::all_of(sizes, isScreenshotPicture);
      },
      "the three thumbnails to load");

  // Each entry is labelled with its file's time, as saved.
  const Json times = page().execute(
      "return Array.from(document.querySelectorAll('#backlog-list .backlog-time'), (el) => el.textContent);");
  EXPECT_EQ(times,
            Json::array({queueTimeLabel(now - 1h), queueTimeLabel(now - 2h), queueTimeLabel(now - 3h)}));

  // A thumbnail opens the whole picture.
  page().click(
      page().byCss("#backlog-list .backlog-thumb" + attributeSelector("data-path", newest.string())));
  waitUntilShown("image-preview-overlay");
  waitUntil(
      [&] {
        return page().execute(
                   "const img = document.getElementById('image-preview-image');"
                   "return img.complete ? [img.naturalWidth, img.naturalHeight] : null;") ==
               Json::array({kScreenshotWidth, kScreenshotHeight});
      },
      "the preview to show the picture");
  click("image-preview-close");
  waitUntilHidden("image-preview-overlay");
  EXPECT_EQ(
      page().execute("return document.getElementById('image-preview-image').getAttribute('src') || '';"), "");

  tick(page(), newest);
  tick(page(), middle);
  waitUntil(
      [&] {
        return page().execute("return document.getElementById('backlog-upload-btn').disabled;") == false;
      },
      "Upload selected to be enabled");
  click("backlog-upload-btn");
  waitUntil([&] { return queuedNames(page()) == Json::array({oldest.filename().string()}); },
            "the two uploaded screenshots to leave the queue");
  waitForText("processed-total", "2");
  const auto uploads = receivedUploads();
  ASSERT_EQ(uploads.size(), 2U) << serviceLog();
  // Uploaded in the order they were ticked.
  EXPECT_EQ(std::filesystem::path(uploads[0].value("file_name", "")).stem(), newest.stem());
  EXPECT_EQ(std::filesystem::path(uploads[1].value("file_name", "")).stem(), middle.stem());

  page().click(
      page().byCss("#backlog-list button.ignore-btn" + attributeSelector("data-path", oldest.string())));
  waitUntilShown("ignore-confirm-overlay");
  EXPECT_EQ(textOf("ignore-confirm-text"),
            "Remove " + oldest.filename().string() + " from the queue? This will not delete the image file.");
  EXPECT_EQ(textOf("ignore-confirm-filename"), oldest.filename().string());
  click("ignore-confirm-ignore");
  waitUntilHidden("ignore-confirm-overlay");
  waitUntilShown("backlog-empty");
  EXPECT_EQ(queuedNames(page()), Json::array());
  EXPECT_TRUE(std::filesystem::exists(oldest));
  waitUntil([&] { return ledgerEntry(oldest).value("status", "") == "ignored"; },
            "the removal in the history");
  EXPECT_EQ(ledgerEntry(newest).value("status", ""), "uploaded");
  EXPECT_EQ(ledgerEntry(middle).value("status", ""), "uploaded");

  // A screenshot saved meanwhile shows that the next start's scan has run.
  const auto later = writeScreenshot(desktopFolder(), "Screenshot 2026-12-14 at 12.00.00.png", 0xf2b450);
  setModifiedTime(later, now - 30min);
  restart();
  waitForText("auth-chip", "Signed In");
  waitUntil([&] { return queuedNames(page()) == Json::array({later.filename().string()}); },
            "the queue to hold only the screenshot saved meanwhile");
  // The dashboard's counter and the recent uploads come back from the history.
  EXPECT_EQ(textOf("processed-total"), "2");
  EXPECT_EQ(page().execute(
                "return Array.from(document.querySelectorAll('#recent-uploads-list .recent-upload-name'),"
                " (el) => el.textContent);"),
            Json::array({middle.filename().string(), newest.filename().string()}));
  EXPECT_EQ(receivedUploads().size(), 2U);
}

TEST_F(ReviewQueueWithHeldUploadsTest, AFileRemovedWhileTheBatchRunsIsNeverSentAndStaysIgnored) {
  const auto now = std::chrono::system_clock::now();
  const auto first = writeScreenshot(desktopFolder(), "Screenshot 2026-12-14 at 09.00.00.png", 0xff6e7a);
  const auto second = writeScreenshot(desktopFolder(), "Screenshot 2026-12-14 at 10.00.00.png", 0x43d08d);
  const auto third = writeScreenshot(desktopFolder(), "Screenshot 2026-12-14 at 11.00.00.png", 0x4c8dff);
  setModifiedTime(first, now - 3h);
  setModifiedTime(second, now - 2h);
  setModifiedTime(third, now - 1h);
  // The first upload is held on its way to the service until the test lets it go.
  apiProxy().script("/api/screenshots", ProxyFault{ProxyFault::Kind::HoldRequest, 0, 10min});

  start();
  signInAsDemo();
  waitUntil([&] { return queuedNames(page()).size() == 3; }, "the three screenshots in the queue");
  tick(page(), first);
  tick(page(), second);
  waitUntil(
      [&] {
        return page().execute("return document.getElementById('backlog-upload-btn').disabled;") == false;
      },
      "Upload selected to be enabled");
  click("backlog-upload-btn");
  waitUntil([&] { return apiProxy().faultsDone() == 1; }, "the first upload to be on its way");

  // While the first is being sent, the second is removed through its own confirmation.
  page().click(
      page().byCss("#backlog-list button.ignore-btn" + attributeSelector("data-path", second.string())));
  waitUntilShown("ignore-confirm-overlay");
  click("ignore-confirm-ignore");
  waitUntilHidden("ignore-confirm-overlay");
  waitUntil([&] { return ledgerEntry(second).value("status", "") == "ignored"; },
            "the removal in the history");
  // Ticked now, the third is not part of the running batch; Upload selected
  // comes back once the batch is over.
  tick(page(), third);
  apiProxy().releaseHeld();
  waitUntil(
      [&] {
        return page().execute("return document.getElementById('backlog-upload-btn').disabled;") == false;
      },
      "the batch to end");

  const auto uploads = receivedUploads();
  ASSERT_EQ(uploads.size(), 1U) << serviceLog();
  EXPECT_EQ(std::filesystem::path(uploads[0].value("file_name", "")).stem(), first.stem());
  EXPECT_EQ(ledgerEntry(first).value("status", ""), "uploaded");
  EXPECT_EQ(ledgerEntry(second).value("status", ""), "ignored");
  EXPECT_EQ(queuedNames(page()), Json::array({third.filename().string()}));
}

}  // namespace
}  // namespace gbx::test
