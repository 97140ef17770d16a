/*
 * Converts a MiB cap to bytes and retries a caller-supplied encode until the answer fits, calling
 * encodeAt at most eleven times.
 */
#include "platform/codec/encode_budget.hpp"

#include <cmath>

namespace gbx::platform {

std::size_t capBytesFor(double maxSizeMB) {
  return static_cast<std::size_t>(std::llround(maxSizeMB * 1024.0 * 1024.0));
}

EncodedImage encodeWithinBudget(PixelSize startSize, double initialQuality, EncodeBudget budget,
                                const EncodeAt& encodeAt) {
  auto tooLarge = [&budget](const EncodedImage& e) {
    return e.bytes.size() > budget.capBytes || e.bytes.size() > budget.sourceBytes;
  };
  PixelSize size = startSize;
  double quality = initialQuality;
  EncodedImage answer = encodeAt(size, quality);
  // Decided once, from the first answer: one that is over sourceBytes alone keeps its size and
  // loses only quality, at most to about 0.6 of the start.
  const bool shrinkSize = answer.bytes.size() > budget.capBytes;
  for (int extra = 0; extra < kMaxExtraEncodes && tooLarge(answer); ++extra) {
    quality *= kStepFactor;
    if (shrinkSize) {
      size = scaledBy(size, kStepFactor);
    }
    answer = encodeAt(size, quality);
  }
  return answer;
}

}  // namespace gbx::platform
