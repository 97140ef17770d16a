#pragma once
// Thumbnailer on libvips' thumbnail operation, on the worker pool.
#include "core/event_loop.hpp"
#include "core/worker_pool.hpp"
#include "platform/codec/thumbnailer.hpp"
#include "platform/codec/vips_runtime.hpp"

namespace gbx::platform {

class VipsThumbnailer final : public Thumbnailer {
 public:
  // The runtime proves libvips is started; it must outlive the thumbnailer.
  VipsThumbnailer(core::EventLoop& loop, core::WorkerPool& pool, const VipsRuntime& runtime)
      : loop_(loop), pool_(pool), runtime_(runtime) {}

  core::Task<std::expected<EncodedImage, std::string>> thumbnail(std::string bytes,
                                                                 ThumbnailBox box) override;

 private:
  core::EventLoop& loop_;
  core::WorkerPool& pool_;
  const VipsRuntime& runtime_;
};

// The same work, on the calling thread.
[[nodiscard]] std::expected<EncodedImage, std::string> makeThumbnail(const std::string& bytes,
                                                                     ThumbnailBox box);

}  // namespace gbx::platform
