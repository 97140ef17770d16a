#pragma once
// The first libvips step of a compress call: encoded bytes to upright 8-bit sRGB
// pixels held in memory. Deterministic and safe to call from any thread.
#include <expected>
#include <string>
#include <string_view>
#include <vips/vips8>

namespace gbx::platform {

// True for the libvips buffer loaders of the accepted formats: PNG, JPEG, WebP, GIF.
[[nodiscard]] bool isAcceptedLoader(std::string_view loader);

// Nothing when bytes are in an accepted format, else the text that says why not.
// Only the header is looked at.
[[nodiscard]] std::expected<void, std::string> checkAcceptedFormat(const std::string& bytes);

// Decodes PNG, JPEG, WebP or GIF (first frame) bytes, applies the EXIF
// orientation, converts to 8-bit sRGB with or without alpha (an alpha band that is
// opaque everywhere is dropped) and holds the pixels in memory. Without
// keepMetadata the picture carries no EXIF, XMP, IPTC or ICC data.
[[nodiscard]] std::expected<vips::VImage, std::string> decodeUpright(const std::string& bytes,
                                                                     bool keepMetadata);

}  // namespace gbx::platform
