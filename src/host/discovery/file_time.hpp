#pragma once
// A wall-clock instant with whole seconds and nanoseconds, as file systems
// store it. Kept as two fields so far-off times (year 3000 and beyond) compare
// exactly instead of overflowing a 64-bit nanosecond count.
#include <sys/stat.h>

#include <compare>
#include <cstdint>
#include <optional>

namespace gbx::host {

struct FileTime {
  std::int64_t seconds = 0;
  std::int64_t nanoseconds = 0;  // 0 to 999,999,999

  friend auto operator<=>(const FileTime&, const FileTime&) = default;

  [[nodiscard]] static FileTime fromTimespec(const timespec& ts) {
    return FileTime{static_cast<std::int64_t>(ts.tv_sec), static_cast<std::int64_t>(ts.tv_nsec)};
  }
  // The current wall-clock time.
  [[nodiscard]] static FileTime now();

  // This instant moved back by whole seconds, or nullopt when that cannot be represented.
  [[nodiscard]] std::optional<FileTime> minusSeconds(std::uint64_t secs) const;
};

}  // namespace gbx::host
