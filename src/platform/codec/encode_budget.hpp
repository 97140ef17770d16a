#pragma once
// The byte budget of one compress call: encode at the starting quality and, while
// the answer is over the cap or over the source's size, try again up to ten times
// at 0.95 times the quality, and also at 0.95 times the size when the first answer
// was over the cap. The last answer is kept whether or not it fits.
#include <cstddef>
#include <functional>

#include "platform/codec/image_codec.hpp"
#include "platform/codec/pixel_size.hpp"

namespace gbx::platform {

inline constexpr int kMaxExtraEncodes = 10;
inline constexpr double kStepFactor = 0.95;

struct EncodeBudget {
  std::size_t capBytes = 0;     // the size cap
  std::size_t sourceBytes = 0;  // the source file's size
};

// Encodes the picture at the given size and quality (0 to 1).
using EncodeAt = std::function<EncodedImage(PixelSize size, double quality)>;

[[nodiscard]] std::size_t capBytesFor(double maxSizeMB);

[[nodiscard]] EncodedImage encodeWithinBudget(PixelSize startSize, double initialQuality, EncodeBudget budget,
                                              const EncodeAt& encodeAt);

}  // namespace gbx::platform
