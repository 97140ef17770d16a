#pragma once
// The picture of a desktop thumbnail: the file brought upright, in 8-bit sRGB
// with alpha, scaled down to fit a square (never enlarged). PNGs are shrunk as
// libspng decodes them, without holding the whole picture; JPEG and WebP are
// shrunk on load by libvips. Safe to call from any thread.
#include <expected>
#include <string>
#include <vips/vips8>

#include "platform/codec/pixel_size.hpp"

namespace gbx::platform {

struct ThumbnailPicture {
  vips::VImage pixels;   // 8-bit RGBA, in memory
  PixelSize original;    // the upright picture's own size
  std::string mimeType;  // the file's type: image/png, image/jpeg, image/webp or image/gif
};

// Fails with the codec's text for a file that is not an accepted image or
// cannot be decoded whole.
[[nodiscard]] std::expected<ThumbnailPicture, std::string> makeThumbnailPicture(const std::string& bytes,
                                                                                int side);

}  // namespace gbx::platform
