#include "host/discovery/modified_time.hpp"

#include <sys/stat.h>

#include <limits>

namespace gbx::host {

std::expected<std::uint64_t, std::string> milliseconds_since_epoch(const FileTime& time) {
  if (time.seconds < 0) {
    return std::unexpected(std::string("invalid modified time: the time lies before 1970-01-01T00:00:00Z"));
  }
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  const auto seconds = static_cast<std::uint64_t>(time.seconds);
  const auto extra = static_cast<std::uint64_t>(time.nanoseconds) / 1'000'000;
  if (seconds > (kMax - extra) / 1000) {
    return std::unexpected(std::string("invalid modified time: the time is too far in the future to count"));
  }
  return seconds * 1000 + extra;
}

std::expected<std::optional<std::uint64_t>, std::string> get_screenshot_modified_ms(
    const std::filesystem::path& path) {
  // The system would read the path only up to a NUL and answer for another
  // file; a path with a NUL in it names no file at all.
  if (path.native().find('\0') != std::string::npos) {
    return std::optional<std::uint64_t>{};
  }
  // One status query answers both questions: is it a regular file, and when was it
  // modified. A path that vanishes or changes kind meanwhile simply answers null.
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return std::optional<std::uint64_t>{};
  }
  // Linux always records a modification time, so the creation-time fallback is never needed.
  auto ms = milliseconds_since_epoch(FileTime::fromTimespec(status.st_mtim));
  if (!ms) {
    return std::unexpected(ms.error());
  }
  return std::optional<std::uint64_t>{*ms};
}

}  // namespace gbx::host
