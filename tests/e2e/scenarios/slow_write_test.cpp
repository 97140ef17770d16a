// A signed-in start from the stored session, the watcher on, and a screenshot
// that a slow tool writes in several pieces over two seconds: the program waits
// for the file to settle and sends it once, whole, with all three parts of the
// upload form.
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "e2e/scenarios/scenario_test.hpp"
#include "e2e/scenarios/screenshot_files.hpp"
#include "platform/codec/vips_decode.hpp"
#include "platform/codec/vips_runtime.hpp"

namespace gbx::test {
namespace {

using SlowWriteTest = ScenarioTest;

constexpr const char* kName = "Screenshot 2026-12-16 at 11.40.07.png";
constexpr int kPieces = 5;
constexpr auto kPause = std::chrono::milliseconds(500);

// Writes bytes to path in kPieces writes with a pause after each but the last,
// as a screenshot tool that encodes while it writes does.
void writeSlowly(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const std::size_t piece = (bytes.size() + kPieces - 1) / kPieces;
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    const std::size_t length = std::min(piece, bytes.size() - at);
    out.write(bytes.data() + at, static_cast<std::streamsize>(length));
    ASSERT_TRUE(out.flush()) << "cannot write " << path;
    if (at + length < bytes.size()) {
      // The writer being slow is the scenario, not a wait for the program.
      std::this_thread::sleep_for(kPause);
    }
  }
}

TEST_F(SlowWriteTest, AScreenshotWrittenInPiecesOverTwoSecondsArrivesOnceAndWhole) {
  start();
  signInAsDemo();
  // The next start signs in from the stored session alone.
  restart();
  waitForText("auth-chip", "Signed In");
  waitForText("signed-in-as", "Signed in as Demo User");
  showSettings();
  waitForText("subscription-plan", "Dev Pro");
  showDashboard();
  startWatcher();

  const std::string png = screenshotPng(1920, 1080, 0x3b6fd4, true);
  ASSERT_GT(png.size(), 1'000'000U) << "the picture should be as large as a real screenshot";
  const auto path = desktopFolder() / kName;
  writeSlowly(path, png);

  waitForText("processed-total", "1");
  waitUntilHidden("upload-progress");
  EXPECT_EQ(textOf("processed-total"), "1");

  const auto uploads = receivedUploads();
  ASSERT_EQ(uploads.size(), 1U) << serviceLog();
  const Json& upload = uploads[0];
  // The file part: the screenshot under its own name (recompressed, perhaps
  // under another extension), a picture the service could read.
  EXPECT_EQ(std::filesystem::path(upload.value("file_name", "")).stem(), std::filesystem::path(kName).stem());
  EXPECT_FALSE(upload.value("image_type", "").empty()) << upload;
  // Whole: the stored picture decodes at the screenshot's full size.
  {
    const platform::VipsRuntime vips("slow-write-test");
    std::ifstream in(service().dataDir() / "uploads" / upload.value("stored_name", ""), std::ios::binary);
    ASSERT_TRUE(in) << upload;
    const std::string stored{std::istreambuf_iterator<char>(in), {}};
    const auto picture = platform::decodeUpright(stored, false);
    ASSERT_TRUE(picture.has_value()) << picture.error();
    EXPECT_EQ(picture->width(), 1920);
    EXPECT_EQ(picture->height(), 1080);
  }
  // The source part.
  EXPECT_EQ(upload.value("source", ""), "desktop_app");
  // The metadata part.
  const Json metadata = upload.value("metadata", Json());
  ASSERT_TRUE(metadata.is_object()) << upload;
  EXPECT_EQ(metadata.value("source", ""), "desktop_app");
  EXPECT_EQ(metadata.value("page_title", ""), "Screenshot");
  EXPECT_TRUE(metadata.contains("timestamp") && metadata["timestamp"].is_number_integer()) << metadata;

  const Json entry = ledgerEntry(path);
  EXPECT_EQ(entry.value("status", ""), "uploaded") << entry;
  EXPECT_EQ(entry.value("attempts", 0), 1) << entry;
}

}  // namespace
}  // namespace gbx::test
