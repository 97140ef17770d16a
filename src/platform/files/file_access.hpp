#pragma once
// The file facility the UI layer uses: a whole file's bytes, its stamp and a
// path's file name, all limited to the folders of the permission set.
#include <compare>
#include <cstdint>
#include <expected>
#include <string>

#include "core/task.hpp"

namespace gbx::platform {

// What tells one version of a file from the next without reading it: its
// modification time in whole seconds (as stat gives it) and its size in bytes.
struct FileStamp {
  std::int64_t modifiedSeconds = 0;
  std::uint64_t size = 0;
  auto operator<=>(const FileStamp&) const = default;
};

// A file's bytes and its stamp as it was when the reading began: a file that
// changes while it is read carries a stamp older than its new one.
struct StampedBytes {
  std::string bytes;
  FileStamp stamp;
};

class FileAccess {
 public:
  virtual ~FileAccess() = default;

  // The file's bytes, read off the main loop. Fails with a text naming the path.
  virtual core::Task<std::expected<std::string, std::string>> readFile(std::string path) = 0;

  // The same, with the file's stamp.
  virtual core::Task<std::expected<StampedBytes, std::string>> readStamped(std::string path) = 0;

  // The stamp of a file that can be opened for reading, without reading it; off
  // the main loop. Fails as readFile does.
  virtual core::Task<std::expected<FileStamp, std::string>> stampOf(std::string path) = 0;

  // The last component of the normalised path ("/a/b/shot.png" gives "shot.png").
  [[nodiscard]] virtual std::expected<std::string, std::string> fileName(const std::string& path) const = 0;
};

}  // namespace gbx::platform
