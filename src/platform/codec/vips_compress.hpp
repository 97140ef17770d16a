#pragma once
// One compress call done synchronously with libvips, in two halves so that the
// decoding can be shared: decode-and-fit, then encode within the byte budget.
// Worker-pool threads only.
#include <cstddef>
#include <vips/vips8>

#include "platform/codec/encoder_settings.hpp"
#include "platform/codec/image_codec.hpp"

namespace gbx::platform {

// Encodes a picture already scaled to fit the options' longest side.
[[nodiscard]] CompressResult encodeFitted(const vips::VImage& fitted, const CompressOptions& options,
                                          std::size_t sourceBytes, const EncoderSettings& settings);

// The whole call: type check, decode, orient, fit, encode.
[[nodiscard]] CompressResult compressNow(const ImageSource& source, const CompressOptions& options,
                                         const EncoderSettings& settings);

}  // namespace gbx::platform
