#pragma once
// The first libvips step of a compress call: encoded bytes to upright 8-bit sRGB
// pixels held in memory. Deterministic and safe to call from any thread.
#include <expected>
#include <string>
#include <string_view>
#include <vips/vips8>

#include "platform/codec/encoder_settings.hpp"

namespace gbx::platform {

inline constexpr std::string_view kPngLoader = "VipsForeignLoadPngBuffer";

// True for the libvips buffer loaders of the accepted formats: PNG, JPEG, WebP, GIF.
[[nodiscard]] bool isAcceptedLoader(std::string_view loader);

// The name of the libvips loader for bytes in an accepted format, else the text
// that says why they are not. Only the header is looked at.
[[nodiscard]] std::expected<std::string, std::string> acceptedLoader(const std::string& bytes);

// Nothing when bytes are in an accepted format, else the text that says why not.
// Only the header is looked at.
[[nodiscard]] std::expected<void, std::string> checkAcceptedFormat(const std::string& bytes);

// The picture's header, read as every decode here reads it: sequentially, and
// failing on a truncated file (one still being written, say) rather than giving
// a picture with a grey lower part. The pixels are read when first asked for.
[[nodiscard]] vips::VImage openHeader(const std::string& bytes);

// The picture in 8-bit sRGB, with alpha when it has some: an embedded ICC
// profile applied (a damaged one ignored), grey made RGB, 16 bits made 8.
[[nodiscard]] vips::VImage inSrgb8(vips::VImage image);

// The EXIF orientation a decoded picture carries, 1 (upright) to 8; 1 when none.
[[nodiscard]] int orientationOf(const vips::VImage& image);

// The picture turned and flipped from that orientation to upright (computed
// into memory); the picture itself when it is upright already.
[[nodiscard]] vips::VImage turnedUpright(const vips::VImage& image, int orientation);

// Decodes PNG (through libspng where it can), JPEG, WebP or GIF (first frame)
// bytes, applies the EXIF orientation, converts to 8-bit sRGB with or without alpha (an alpha band that is
// opaque everywhere is dropped) and holds the pixels in memory. Without
// keepMetadata the picture carries no EXIF, XMP, IPTC or ICC data.
[[nodiscard]] std::expected<vips::VImage, std::string> decodeUpright(
    const std::string& bytes, bool keepMetadata, PngDecoder pngDecoder = PngDecoder::libspng);

}  // namespace gbx::platform
