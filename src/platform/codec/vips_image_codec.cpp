/*
 * Compresses pictures off the event loop. Both entry points turn away a source whose type is not
 * an image before any pool work is queued; the rest runs on the worker pool with the settings
 * given at construction, and the caller gets results or error texts back.
 */
#include "platform/codec/vips_image_codec.hpp"

#include <algorithm>

#include "platform/codec/sized_encodes.hpp"
#include "platform/codec/vips_compress.hpp"
#include "platform/codec/worker_jobs.hpp"

namespace gbx::platform {

VipsImageCodec::VipsImageCodec(core::EventLoop& loop, core::WorkerPool& pool, const VipsRuntime& runtime,
                               EncoderSettings settings)
    : loop_(loop), pool_(pool), runtime_(runtime), settings_(settings) {}

core::Task<CompressResult> VipsImageCodec::compress(ImageSource source, CompressOptions options) {
  if (!isImageType(source.type)) {
    co_return std::unexpected(std::string(kNotAnImageError));
  }
  // Capturing by reference works because source and options live in this coroutine's frame, which
  // stays suspended at the co_await until the job has ended.
  std::move_only_function<CompressResult()> encode = [&] {
    const PictureWork::Running job = runtime_.pictureJob();
    return compressNow(source, options, settings_);
  };
  co_return co_await runOnPool(pool_, loop_, std::move(encode));
}

core::Task<std::vector<CompressResult>> VipsImageCodec::compressEach(ImageSource source,
                                                                     std::vector<CompressOptions> options) {
  if (!isImageType(source.type)) {
    // One error per option set keeps results and options matched by index.
    co_return std::vector<CompressResult>(options.size(), std::unexpected(std::string(kNotAnImageError)));
  }
  co_return co_await decodeAndEncodeEachSize(pool_, loop_, runtime_, std::move(source.bytes),
                                             std::move(options), settings_);
}

}  // namespace gbx::platform
