#pragma once
// Lossy WebP encoding straight through libwebp, from 8-bit RGB or RGBA pixels.
// libvips 8.14's own WebP saver writes an EXIF chunk even when told to strip,
// and copies the pixels once more; this writes a plain WebP with nothing else.
#include <string>
#include <vips/vips8>

namespace gbx::platform {

// Encodes a 3- or 4-band 8-bit picture at quality 0 to 100 with the given libwebp
// method. Throws vips::VError with the reason when libwebp refuses.
[[nodiscard]] std::string encodeWebp(const vips::VImage& picture, int quality, int method);

}  // namespace gbx::platform
