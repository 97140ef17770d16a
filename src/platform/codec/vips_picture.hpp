#pragma once
// The libvips steps of a compress call after decoding: scale to a size, encode
// as a MIME type. Each step is deterministic, so sharing a step's result between
// calls gives the same bytes as repeating it. Safe to call from any thread;
// callers run them on the worker pool.
#include <memory>
#include <string>
#include <vips/vips8>

#include "platform/codec/encoder_settings.hpp"
#include "platform/codec/image_codec.hpp"
#include "platform/codec/pixel_size.hpp"

namespace gbx::platform {

struct BlobUnref {
  void operator()(VipsBlob* blob) const { vips_area_unref(VIPS_AREA(blob)); }
};
// An owned libvips blob (encoded bytes, or a buffer lent to a loader).
using BlobPtr = std::unique_ptr<VipsBlob, BlobUnref>;

[[nodiscard]] std::string bytesOf(const BlobPtr& blob);

[[nodiscard]] PixelSize sizeOf(const vips::VImage& image);

// The picture resampled (Lanczos 3, on premultiplied alpha) to exactly size, held
// in memory. The picture itself when it already has that size.
[[nodiscard]] vips::VImage scaleTo(const vips::VImage& picture, PixelSize size);

// Encodes the picture as fileType: "image/webp", "image/jpeg" (transparency
// flattened onto white) or, for any other type, "image/png"; with the picture's
// metadata only when keepMetadata. Throws vips::VError.
[[nodiscard]] EncodedImage encodeAs(const vips::VImage& picture, const std::string& fileType, double quality,
                                    bool keepMetadata, const EncoderSettings& settings);

// The text of a libvips failure, with the libvips error buffer cleared.
[[nodiscard]] std::string vipsFailure(const std::string& what, const vips::VError& error);

}  // namespace gbx::platform
