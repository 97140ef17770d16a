#pragma once
// The listing of recent screenshots: the qualifying files at the top level of
// the screenshot folders whose time lies inside the look-back window, newest first.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/discovery/file_time.hpp"

namespace gbx::host {

inline constexpr std::uint64_t kDefaultMaxItems = 250;
inline constexpr std::uint64_t kMaxItemsCap = 2000;
inline constexpr std::uint64_t kDefaultLookbackHours = 168;
inline constexpr std::uint64_t kLookbackHoursCap = 2160;  // 90 days

// The requested values with their defaults applied and clamped: 0 becomes 1,
// values above the caps become the caps.
[[nodiscard]] std::uint64_t effective_max_items(std::optional<std::uint64_t> maxItems);
[[nodiscard]] std::uint64_t effective_lookback_hours(std::optional<std::uint64_t> lookbackHours);

struct RecentScreenshotQuery {
  std::optional<std::uint64_t> maxItems;
  std::optional<std::uint64_t> lookbackHours;
};

// Lists the folders as of `now`. A missing folder is skipped; a folder that exists
// but cannot be listed fails with "read_dir failed for <folder>: <reason>".
[[nodiscard]] std::expected<std::vector<std::filesystem::path>, std::string> list_recent_screenshots(
    const std::vector<std::filesystem::path>& folders, RecentScreenshotQuery query, FileTime now);

}  // namespace gbx::host
