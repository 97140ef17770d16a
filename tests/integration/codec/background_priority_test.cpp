// Picture work on a background worker keeps every libvips helper thread in the
// background too, so the main thread (the page's answers) is never queued behind
// the helpers that do most of the decoding and encoding.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/thread_priority.hpp"
#include "core/virtual_loop.hpp"
#include "core/worker_pool.hpp"
#include "integration/codec/await_task.hpp"
#include "integration/codec/test_images.hpp"
#include "platform/codec/thumbnail_picture.hpp"
#include "platform/codec/vips_image_codec.hpp"

namespace gbx::platform {
namespace {

struct ThreadNice {
  std::string name;
  int nice;
};

std::vector<ThreadNice> libvipsHelpers() {
  std::vector<ThreadNice> helpers;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream commFile(task.path() / "comm");
    std::string name;
    std::getline(commFile, name);
    if (name.starts_with("libvips")) {
      const auto tid = static_cast<id_t>(std::stoul(task.path().filename().string()));
      helpers.push_back({name, ::getpriority(PRIO_PROCESS, tid)});
    }
  }
  return helpers;
}

TEST(BackgroundPictureWork, LibvipsHelpersRunAtTheWorkersPriority) {
  VipsRuntime& runtime = test::vipsRuntime();  // started on this thread, as the program does
  core::VirtualLoop loop;
  core::WorkerPool pool{2, core::ThreadPriority::Background};
  VipsImageCodec codec{loop, pool, runtime};

  // The picture is made on a worker as well: a libvips pipeline run on this
  // thread would start helpers at its own priority and leave them for reuse.
  const std::string png = test::awaitOn(
      loop, core::runOnWorker(pool, loop, [] { return test::pngBytes(test::screenshotLike(2400, 1600)); }));
  CompressOptions options;
  options.maxSizeMB = 3;
  options.maxWidthOrHeight = 1600;
  options.initialQuality = 0.8;
  options.fileType = "image/webp";
  const CompressResult compressed = test::awaitOn(loop, codec.compress({png, "image/png"}, options));
  ASSERT_TRUE(compressed.has_value()) << compressed.error();
  const auto thumbnail =
      test::awaitOn(loop, core::runOnWorker(pool, loop, [&png] { return makeThumbnailPicture(png, 512); }));
  ASSERT_TRUE(thumbnail.has_value()) << thumbnail.error();

  const std::vector<ThreadNice> helpers = libvipsHelpers();
  ASSERT_FALSE(helpers.empty()) << "libvips did the work on helper threads";
  const int background = std::max(core::currentThreadNice(), core::kBackgroundNice);
  for (const ThreadNice& helper : helpers) {
    EXPECT_EQ(helper.nice, background) << helper.name;
  }
}

}  // namespace
}  // namespace gbx::platform
