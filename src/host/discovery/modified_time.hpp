#pragma once
// One file's modification time in milliseconds since the Unix epoch, for display.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "host/discovery/file_time.hpp"

namespace gbx::host {

// Whole milliseconds since 1970-01-01T00:00:00Z, truncated; fails with
// "invalid modified time: <reason>" for a time before the epoch or one too far
// ahead to count in 64 bits.
[[nodiscard]] std::expected<std::uint64_t, std::string> milliseconds_since_epoch(const FileTime& time);

// nullopt when the path is not a regular file (following links): missing, a
// folder, a broken link, or a path with a NUL in it (which names no file). Fails with "invalid modified time:
// ..." for a time it cannot count.
[[nodiscard]] std::expected<std::optional<std::uint64_t>, std::string> get_screenshot_modified_ms(
    const std::filesystem::path& path);

}  // namespace gbx::host
