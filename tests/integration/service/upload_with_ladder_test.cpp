// Uploads through the real recompression ladder and libvips codec, over real
// HTTP to the fake API: what the codec produces is what the service receives.
#include <gtest/gtest.h>

#include <memory>
#include <vips/vips8>

#include "core/virtual_loop.hpp"
#include "core/worker_pool.hpp"
#include "platform/codec/vips_image_codec.hpp"
#include "platform/codec/vips_runtime.hpp"
#include "platform/files/disk_file_access.hpp"
#include "platform/http/curl_http_client.hpp"
#include "platform/http/curl_network.hpp"
#include "support/fake_api_service.hpp"
#include "support/temp_dir.hpp"
#include "ui/recompress/ladder_recompressor.hpp"
#include "ui/service/api_client.hpp"
#include "unit/service/run_task.hpp"
#include "unit/service/service_fakes.hpp"

namespace gbx::ui {
namespace {

namespace fs = std::filesystem;
using test::failureOf;
using test::runTask;

// A noisy picture: PNG keeps every pixel, so a lossy rendition is far smaller.
std::string noisyPng() {
  // The three bands come from one field of noise, centred in the byte range. Rotating and
  // mirroring it gives each band different values at a given pixel, so the picture has colour. The
  // cast brings the float samples down to the 8 bits a PNG band needs, and clips any outlier.
  auto noise =
      vips::VImage::gaussnoise(480, 300, vips::VImage::option()->set("mean", 128.0)->set("sigma", 40.0));
  auto rgb = noise.bandjoin({noise.rot180(), noise.flip(VIPS_DIRECTION_HORIZONTAL)}).cast(VIPS_FORMAT_UCHAR);
  void* buffer = nullptr;
  std::size_t size = 0;
  // libvips allocates the buffer and leaves it to the caller, so the bytes are copied into the
  // string before g_free releases them.
  rgb.write_to_buffer(".png", &buffer, &size);
  std::string bytes(static_cast<const char*>(buffer), size);
  g_free(buffer);
  return bytes;
}

// Members are built in the order they are declared and destroyed in reverse, so each must stay
// below what it refers to: the codec below loop, pool and runtime, http below the service whose
// base URL it takes, and api last.
class UploadWithLadderTest : public ::testing::Test {
 protected:
  // libvips cannot be started again once shut down, so the suite shares one runtime.
  static void SetUpTestSuite() { vips = std::make_unique<platform::VipsRuntime>(); }
  // This runs after the last test's fixture is gone, so no codec still holds a reference to the
  // runtime.
  static void TearDownTestSuite() { vips.reset(); }

  UploadWithLadderTest() {
    // The members already exist when this body runs, so the file scope is built on the Desktop
    // path before the directory is there.
    fs::create_directories(desktop);
    // The client side and the fake service must agree on this token, or the upload would not be
    // authorised.
    tokens.valid = "tok-1";
    service.setValidTokens({"tok-1"});
  }

  std::string putOnDesktop(const std::string& name, const std::string& bytes) {
    return test::writeFile(desktop / name, bytes).string();
  }

  test::TempDir home;
  fs::path desktop = home / "Desktop";
  core::VirtualLoop loop;
  core::WorkerPool pool{2};
  static inline std::unique_ptr<platform::VipsRuntime> vips;
  platform::VipsImageCodec codec{loop, pool, *vips};
  LadderRecompressor ladder{codec};
  test::FakeApiService service;
  platform::CurlNetwork network;
  platform::CurlHttpClient http{network, loop, platform::UrlScope::apiPatterns(service.baseUrl())};
  platform::DiskFileAccess files{platform::PathScope({desktop}), pool, loop};
  test::FakeTokenProvider tokens{loop};
  ApiClient api{http, files, ladder, tokens, loop, service.baseUrl()};
};

TEST_F(UploadWithLadderTest, NonImageNameFailsWithTheCodecTextAndSendsNothing) {
  // The bytes are a genuine PNG, which leaves the .txt name as the cause of the failure.
  const auto path = putOnDesktop("Screen Shot 1.txt", noisyPng());
  EXPECT_EQ(failureOf(loop, api.uploadScreenshot(path)), "The file given is not an image");
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(UploadWithLadderTest, RecompressedRenditionIsSentUnderItsNewName) {
  const auto png = noisyPng();
  const auto path = putOnDesktop("Screen Shot 1.png", png);

  const auto result = runTask(loop, api.uploadScreenshot(path));

  const auto uploads = service.requestsTo("/api/screenshots");
  ASSERT_EQ(uploads.size(), 1U);
  const auto& file = uploads[0].parts.at(0);
  // Either format may come out of the ladder, so the test accepts both and then ties the file name
  // and part type to the reported one.
  ASSERT_TRUE(result.contentType == "image/webp" || result.contentType == "image/jpeg") << result.contentType;
  EXPECT_EQ(file.fileName, result.contentType == "image/webp" ? "Screen Shot 1.webp" : "Screen Shot 1.jpg");
  EXPECT_EQ(file.contentType, result.contentType);
  EXPECT_EQ(file.bytes.size(), result.sizeBytes);
  // Multiplying before dividing keeps the integer bound exact to a byte: a PNG of 400000 bytes
  // needs a rendition below 388000.
  EXPECT_LT(result.sizeBytes, png.size() * 97 / 100);
  EXPECT_EQ(result.responseStatus, 201);
}

}  // namespace
}  // namespace gbx::ui
