#pragma once
// The one look into a screenshot folder that appears while the watcher runs:
// the screenshots saved into it before its watch existed, each with a stamp of
// the state it was found in, so that a notification for that same state (queued
// while the look was being taken) does not announce the file a second time.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>

namespace gbx::host {

// What identifies one state of a directory entry (not following a final link).
struct EntryStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modifiedNs = 0;
  std::int64_t changedNs = 0;

  friend bool operator==(const EntryStamp&, const EntryStamp&) = default;
};

// The entry's current stamp, or nullopt when it cannot be examined (gone).
[[nodiscard]] std::optional<EntryStamp> stamp_of(const std::filesystem::path& path);

// The entries directly in folder whose names qualify as screenshots and that are
// not folders, with their stamps. An unreadable folder gives nothing.
[[nodiscard]] std::map<std::filesystem::path, EntryStamp> scan_for_screenshots(
    const std::filesystem::path& folder);

}  // namespace gbx::host
