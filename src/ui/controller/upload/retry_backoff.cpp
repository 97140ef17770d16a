/*
 * Computes a wait without keeping state: the caller supplies the count and the random number.
 */
#include "ui/controller/upload/retry_backoff.hpp"

#include <algorithm>

namespace gbx::ui {

std::chrono::milliseconds retryWait(std::int64_t retryCount, double random,
                                    std::optional<std::chrono::seconds> retryAfter) {
  using std::chrono::milliseconds;
  if (retryAfter) {
    return std::min<milliseconds>(*retryAfter, kLongestRetryAfter);
  }
  // 30 s doubled 5 times is past 15 min already: no need to shift further.
  const auto doublings = std::clamp<std::int64_t>(retryCount, 0, 5);
  // A count of 2 gives 30 s * 4 = 120 s; a count of 5 gives 960 s, cut to 900 s.
  const milliseconds step = std::min(kFirstRetryWait * (std::int64_t{1} << doublings), kLongestRetryWait);
  // Random 0.75 gives 0.8 + 0.4 * 0.75 = 1.1, so a step of 120 s becomes 132 s.
  const double factor = 1.0 - kRetryJitter + (2.0 * kRetryJitter * std::clamp(random, 0.0, 1.0));
  const auto wait = milliseconds(static_cast<std::int64_t>(static_cast<double>(step.count()) * factor));
  // The factor can lift a step of 900 s above the limit again.
  return std::min(wait, kLongestRetryWait);
}

}  // namespace gbx::ui
