/*
 * Scans the folders one level deep, collects matching entries with their times in one list, then
 * sorts it, trims it and drops the times. The limit applies after the folders are merged, so the
 * newest files win whichever folder holds them. A folder that cannot be opened ends the whole
 * listing with an error, while an entry that cannot be examined is passed over.
 */
#include "host/discovery/recent_screenshots.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "core/errno_text.hpp"
#include "host/discovery/image_file.hpp"
#include "host/discovery/path_text.hpp"

namespace gbx::host {
namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

struct ListingRecord {
  FileTime time;
  std::filesystem::path path;
};

// Appends the qualifying entries of one folder. Fails only when the folder exists
// and its listing cannot be opened.
std::expected<void, std::string> gatherFolder(const std::filesystem::path& folder, const FileTime& cutoff,
                                              std::vector<ListingRecord>& records) {
  // Any failure of this query, not just a missing folder, means there is nothing to list here.
  struct stat folderStatus {};
  if (::stat(folder.c_str(), &folderStatus) != 0) {
    return {};
  }
  DirHandle dir(::opendir(folder.c_str()));
  if (!dir) {
    return std::unexpected("read_dir failed for " + path_text(folder) + ": " + core::errnoText(errno));
  }
  // The descriptor belongs to dir and must not be closed separately. Looking entries up through it
  // keeps them tied to the opened folder, even if that is renamed meanwhile.
  const int dirFd = ::dirfd(dir.get());
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") {
      continue;
    }
    // The regular-file test follows links; the time comes from the entry itself.
    struct stat target {};
    // Flag 0 follows links: a link to a regular file passes, a broken link or one to a folder does
    // not.
    if (::fstatat(dirFd, entry->d_name, &target, 0) != 0 || !S_ISREG(target.st_mode)) {
      continue;
    }
    std::filesystem::path path = folder / name;
    // For a link, its own name is tested, not the name of its target.
    if (!is_image_file(path)) {
      continue;
    }
    struct stat own {};
    // For a link this reads the link's own time, so a new link to an old picture counts as recent.
    if (::fstatat(dirFd, entry->d_name, &own, AT_SYMLINK_NOFOLLOW) != 0) {
      continue;
    }
    // Linux always records a modification time, so the creation-time fallback is never needed.
    const FileTime time = FileTime::fromTimespec(own.st_mtim);
    // An entry dated exactly at the cutoff is kept.
    if (time < cutoff) {
      continue;
    }
    records.push_back(ListingRecord{time, std::move(path)});
  }
  return {};
}

}  // namespace

// No value gives 250, 0 gives 1 and 5000 gives 2000.
std::uint64_t effective_max_items(std::optional<std::uint64_t> maxItems) {
  return std::clamp<std::uint64_t>(maxItems.value_or(kDefaultMaxItems), 1, kMaxItemsCap);
}

std::uint64_t effective_lookback_hours(std::optional<std::uint64_t> lookbackHours) {
  return std::clamp<std::uint64_t>(lookbackHours.value_or(kDefaultLookbackHours), 1, kLookbackHoursCap);
}

std::expected<std::vector<std::filesystem::path>, std::string> list_recent_screenshots(
    const std::vector<std::filesystem::path>& folders, RecentScreenshotQuery query, FileTime now) {
  const std::uint64_t limit = effective_max_items(query.maxItems);
  const std::uint64_t hours = effective_lookback_hours(query.lookbackHours);
  // The clamp on hours keeps this product small: at most 2160 * 3600 = 7,776,000 seconds.
  const auto cutoff = now.minusSeconds(hours * 3600);
  if (!cutoff) {
    return std::unexpected("invalid lookback value");
  }

  std::vector<ListingRecord> records;
  for (const auto& folder : folders) {
    if (auto gathered = gatherFolder(folder, *cutoff, records); !gathered) {
      return std::unexpected(gathered.error());
    }
  }

  // Stable, so entries with equal times keep the order of the folders and, within one, the order
  // in which they were read.
  std::stable_sort(records.begin(), records.end(),
                   [](const ListingRecord& a, const ListingRecord& b) { return a.time > b.time; });
  if (records.size() > limit) {
    records.erase(records.begin() + static_cast<std::ptrdiff_t>(limit), records.end());
  }
  std::vector<std::filesystem::path> paths;
  paths.reserve(records.size());
  for (auto& record : records) {
    paths.push_back(std::move(record.path));
  }
  return paths;
}

}  // namespace gbx::host
