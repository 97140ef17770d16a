#pragma once
// The image codec on libvips. Every decode and encode runs on the worker pool;
// the awaiting task resumes on the loop.
#include "core/event_loop.hpp"
#include "core/worker_pool.hpp"
#include "platform/codec/encoder_settings.hpp"
#include "platform/codec/image_codec.hpp"
#include "platform/codec/vips_runtime.hpp"

namespace gbx::platform {

class VipsImageCodec final : public ImageCodec {
 public:
  // The runtime proves libvips is started; it must outlive the codec.
  VipsImageCodec(core::EventLoop& loop, core::WorkerPool& pool, const VipsRuntime& runtime,
                 EncoderSettings settings = {});

  core::Task<CompressResult> compress(ImageSource source, CompressOptions options) override;

  // Decodes once, scales once per distinct size and starts each size's encodes
  // as soon as it exists, side by side on the pool. Same answers as one
  // compress() per option set.
  core::Task<std::vector<CompressResult>> compressEach(ImageSource source,
                                                       std::vector<CompressOptions> options) override;

 private:
  core::EventLoop& loop_;
  core::WorkerPool& pool_;
  const VipsRuntime& runtime_;
  EncoderSettings settings_;
};

}  // namespace gbx::platform
