#pragma once
// The recompression ladder: the renditions tried for every upload, in the order
// they are compared, and the saving a rendition must reach to be sent instead.
#include <array>
#include <string_view>
#include <vector>

#include "platform/codec/image_codec.hpp"

namespace gbx::ui {

struct LadderRung {
  int maxWidthOrHeight;
  double initialQuality;
};

inline constexpr std::array<LadderRung, 4> WEBP_LADDER = {
    {{3000, 0.94}, {2560, 0.92}, {2560, 0.88}, {2200, 0.84}}};
inline constexpr std::array<LadderRung, 3> JPEG_LADDER = {{{3000, 0.92}, {2560, 0.89}, {2200, 0.85}}};
inline constexpr double MIN_SAVING_RATIO = 0.03;
inline constexpr double kLadderMaxSizeMB = 3;

inline constexpr std::string_view kWebpType = "image/webp";
inline constexpr std::string_view kJpegType = "image/jpeg";

// The codec options of every rung: the WebP ladder, then the JPEG ladder.
[[nodiscard]] std::vector<platform::CompressOptions> ladderOptions();

}  // namespace gbx::ui
