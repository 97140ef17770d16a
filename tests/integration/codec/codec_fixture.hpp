/*
 * Lets codec tests call asynchronous compression as if it were a plain function: the work goes to
 * the pool while awaitOn turns the loop until the answer is there.
 */
#pragma once
// A libvips codec on a virtual loop with a two-thread worker pool.
#include <gtest/gtest.h>

#include "core/virtual_loop.hpp"
#include "core/worker_pool.hpp"
#include "integration/codec/await_task.hpp"
#include "integration/codec/test_images.hpp"
#include "platform/codec/vips_image_codec.hpp"

namespace gbx::test {

class CodecFixture : public testing::Test {
 protected:
  // A codec failure comes back inside the result, while an exception or a time-out is thrown by
  // awaitOn.
  platform::CompressResult compress(const std::string& bytes, const std::string& type,
                                    platform::CompressOptions options) {
    return awaitOn(loop, codec.compress({bytes, type}, std::move(options)));
  }
  std::vector<platform::CompressResult> compressEach(const std::string& bytes, const std::string& type,
                                                     std::vector<platform::CompressOptions> options) {
    return awaitOn(loop, codec.compressEach({bytes, type}, std::move(options)));
  }

  core::VirtualLoop loop;
  core::WorkerPool pool{2};
  // Built from the loop and the pool, so it stays below them: members are destroyed in reverse
  // order, the codec first.
  platform::VipsImageCodec codec{loop, pool, vipsRuntime()};
};

inline platform::CompressOptions optionsFor(int maxSide, double quality, const char* type,
                                            double maxSizeMB = 3) {
  platform::CompressOptions options;
  options.maxSizeMB = maxSizeMB;
  options.maxWidthOrHeight = maxSide;
  options.initialQuality = quality;
  options.fileType = type;
  return options;
}

}  // namespace gbx::test
