#pragma once
// PNGs with text entries (tEXt), written and read with libspng: what the
// desktop's thumbnail cache stores. Safe to call from any thread.
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <vips/vips8>

#include "platform/codec/pixel_size.hpp"

namespace gbx::platform {

struct PngText {
  std::string key;  // 1 to 79 Latin-1 characters
  std::string value;
};

// An 8-bit RGBA picture as a PNG with the text entries given, before the image
// data so that readers find them without inflating it. Fails with libspng's text.
[[nodiscard]] std::expected<std::string, std::string> encodeRgbaPng(const vips::VImage& rgba,
                                                                    const std::vector<PngText>& texts);

// A PNG's size and the text entries (tEXt, zTXt, iTXt) that come before its
// image data, read without inflating the image. nullopt when the bytes are
// not a PNG libspng can read.
struct PngSummary {
  PixelSize size;
  std::map<std::string, std::string> texts;
};
[[nodiscard]] std::optional<PngSummary> readPngSummary(std::string_view bytes);

}  // namespace gbx::platform
