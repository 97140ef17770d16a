#include "platform/codec/pixel_size.hpp"

#include <algorithm>
#include <cmath>

namespace gbx::platform {
namespace {

int roundedSide(double side) {
  return std::max(1, static_cast<int>(std::lround(side)));
}

}  // namespace

PixelSize fitWithin(PixelSize size, int maxSide) {
  if (maxSide <= 0 || (size.width <= maxSide && size.height <= maxSide)) {
    return size;
  }
  if (size.width >= size.height) {
    return {maxSide, roundedSide(static_cast<double>(size.height) * maxSide / size.width)};
  }
  return {roundedSide(static_cast<double>(size.width) * maxSide / size.height), maxSide};
}

PixelSize scaledBy(PixelSize size, double factor) {
  // Whole pixels are cut off, as a canvas does with a fractional width, so every
  // step makes a side of two pixels or more smaller. The epsilon keeps an exact
  // product such as 20 x 0.95 from falling to the pixel below.
  auto side = [factor](int s) { return std::max(1, static_cast<int>(std::floor(s * factor + 1e-9))); };
  return {side(size.width), side(size.height)};
}

}  // namespace gbx::platform
