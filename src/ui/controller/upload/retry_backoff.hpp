#pragma once
// How long a screenshot waits before its next try: doubling from 30 s up to
// 15 min, spread by a random part so that many waiting files (or many users
// after one outage) do not all come back in the same second.
#include <chrono>
#include <cstdint>
#include <optional>

namespace gbx::ui {

inline constexpr std::chrono::milliseconds kFirstRetryWait{30'000};
inline constexpr std::chrono::milliseconds kLongestRetryWait{15 * 60'000};
// The most of a service's Retry-After that is waited out: an hour.
inline constexpr std::chrono::milliseconds kLongestRetryAfter{60 * 60'000};
// Each wait is its doubling step times a factor in [1 - kRetryJitter, 1 + kRetryJitter),
// and never longer than kLongestRetryWait.
inline constexpr double kRetryJitter = 0.2;

// The wait after the retryCount-th failure in a row (0: the first), with
// random in [0, 1) choosing where in the spread it falls. A Retry-After the
// service sent is waited out instead (at most kLongestRetryAfter).
[[nodiscard]] std::chrono::milliseconds retryWait(
    std::int64_t retryCount, double random, std::optional<std::chrono::seconds> retryAfter = std::nullopt);

}  // namespace gbx::ui
