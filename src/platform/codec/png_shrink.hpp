#pragma once
// The first step of a PNG thumbnail: the picture decoded row by row with
// libspng and averaged over blocks of factor x factor pixels as the rows come,
// so that a whole screenshot (44 MB for a 5K one) is never held in memory.
// Safe to call from any thread.
#include <optional>
#include <string>
#include <vips/vips8>

namespace gbx::platform {

// The largest block side: the sums of a block stay within 32 bits.
inline constexpr int kMaxShrinkFactor = 256;

// The picture of a non-interlaced PNG shrunk by factor (1 to kMaxShrinkFactor):
// 8-bit sRGB, each pixel the average of its block; with alpha when the PNG has
// some, the colours then weighted by alpha so that transparent pixels do not
// tint their neighbours. Blocks at the right and bottom edges average the
// pixels they have. It carries header's metadata (orientation, ICC profile), except the ICC
// profile of a grey picture, whose samples are RGB now. header is libvips'
// header of the same bytes. nullopt when libspng cannot decode them or the PNG
// is interlaced (its rows come in seven passes).
[[nodiscard]] std::optional<vips::VImage> shrinkPngWhileDecoding(const std::string& bytes,
                                                                 const vips::VImage& header, int factor);

}  // namespace gbx::platform
