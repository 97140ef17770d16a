#include "host/shell/minimum_size.hpp"

#include <algorithm>
#include <cmath>

namespace gbx::host {
namespace {

std::uint32_t scaled(std::uint32_t side) {
  // std::round rounds halves away from zero; 0.4 x 2^32 stays within 32 bits.
  return static_cast<std::uint32_t>(std::round(static_cast<double>(side) * kMinimumSizeFactor));
}

}  // namespace

PixelSize minimum_window_size(PixelSize monitor) {
  return {std::max(scaled(monitor.width), kMinimumWidthFloor),
          std::max(scaled(monitor.height), kMinimumHeightFloor)};
}

}  // namespace gbx::host
