/*
 * Reads the wall clock and steps an instant back by whole seconds, testing the range before each
 * conversion or subtraction that could overflow.
 */
#include "host/discovery/file_time.hpp"

#include <ctime>
#include <limits>

namespace gbx::host {

FileTime FileTime::now() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return fromTimespec(ts);
}

std::optional<FileTime> FileTime::minusSeconds(std::uint64_t secs) const {
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  if (secs > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return std::nullopt;
  }
  const auto delta = static_cast<std::int64_t>(secs);
  // The test seconds - delta < kMin rearranged, since that subtraction could itself overflow; kMin
  // + delta cannot, as delta is not negative.
  if (seconds < kMin + delta) {
    return std::nullopt;
  }
  return FileTime{seconds - delta, nanoseconds};
}

}  // namespace gbx::host
