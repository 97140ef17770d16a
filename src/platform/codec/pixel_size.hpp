#pragma once
// Width and height of a picture in pixels, and the proportional fit of a
// picture within a longest side.
#include <compare>

namespace gbx::platform {

struct PixelSize {
  int width = 0;
  int height = 0;
  auto operator<=>(const PixelSize&) const = default;
};

// The size scaled proportionally so that its longer side is maxSide, when a side
// exceeds maxSide; otherwise the size itself. Sides are rounded to the nearest
// pixel and never fall below one.
[[nodiscard]] PixelSize fitWithin(PixelSize size, int maxSide);

// Both sides multiplied by factor, rounded down, at least one pixel.
[[nodiscard]] PixelSize scaledBy(PixelSize size, double factor);

}  // namespace gbx::platform
