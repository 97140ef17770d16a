/*
 * Reads a folder once, without descending, and stamps each entry whose name passes is_image_file.
 * Both the scan and stamp_of examine a link itself, not its target, so the stamps of an unchanged
 * entry compare equal.
 */
#include "host/watcher/folder_scan.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <memory>
#include <string_view>

#include "host/discovery/image_file.hpp"

namespace gbx::host {
namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

std::int64_t nanoseconds(const timespec& ts) {
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

EntryStamp stampOf(const struct stat& status) {
  return EntryStamp{status.st_dev, status.st_ino, status.st_size, nanoseconds(status.st_mtim),
                    nanoseconds(status.st_ctim)};
}

}  // namespace

std::optional<EntryStamp> stamp_of(const std::filesystem::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) {
    return std::nullopt;
  }
  return stampOf(status);
}

std::map<std::filesystem::path, EntryStamp> scan_for_screenshots(const std::filesystem::path& folder) {
  std::map<std::filesystem::path, EntryStamp> found;
  const std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
  if (!dir) {
    return found;
  }
  // Belongs to dir and is closed with it; it must not be closed separately.
  const int dirFd = ::dirfd(dir.get());
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") {
      continue;
    }
    std::filesystem::path path = folder / name;
    if (!is_image_file(path)) {
      continue;
    }
    struct stat status {};
    // Looking the name up through dirFd stays with the opened folder even if its path is renamed
    // meanwhile. An entry removed since readdir fails here and is skipped; a link to a folder is
    // kept, since it is not itself one.
    if (::fstatat(dirFd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(status.st_mode)) {
      continue;
    }
    found.emplace(std::move(path), stampOf(status));
  }
  return found;
}

}  // namespace gbx::host
