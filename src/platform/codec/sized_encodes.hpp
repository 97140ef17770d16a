#pragma once
// The renditions of one picture, made on the worker pool: the file is decoded
// once, every distinct size is scaled from the picture, the largest first, and
// the encodes of a size start as soon as that size exists, beside the scaling
// still to do, instead of after every size has been made. A plain RGB PNG is
// scaled to its largest size while it is still being decoded (StreamedPng).
// The picture goes when the last size has been scaled from it; each size when
// its last encode ends.
#include <vector>

#include "core/event_loop.hpp"
#include "core/task.hpp"
#include "core/worker_pool.hpp"
#include "platform/codec/encoder_settings.hpp"
#include "platform/codec/image_codec.hpp"
#include "platform/codec/vips_runtime.hpp"

namespace gbx::platform {

// One answer per option set, in their order, as compressNow would give them.
[[nodiscard]] core::Task<std::vector<CompressResult>> decodeAndEncodeEachSize(
    core::WorkerPool& pool, core::EventLoop& loop, const VipsRuntime& runtime, std::string bytes,
    std::vector<CompressOptions> options, EncoderSettings settings);

}  // namespace gbx::platform
