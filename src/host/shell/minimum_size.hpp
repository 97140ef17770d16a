#pragma once
// The main window's minimum size, computed once at startup from the monitor
// the window is on: 40 % of the monitor, but never less than 900 x 700.
#include <cstdint>

namespace gbx::host {

inline constexpr double kMinimumSizeFactor = 0.4;
inline constexpr std::uint32_t kMinimumWidthFloor = 900;
inline constexpr std::uint32_t kMinimumHeightFloor = 700;

struct PixelSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

// Both sizes in physical pixels. Each side is rounded to the nearest integer,
// halves away from zero, before the floor applies.
[[nodiscard]] PixelSize minimum_window_size(PixelSize monitor);

}  // namespace gbx::host
