#pragma once
// The file facility the UI layer uses: a whole file's bytes and a path's file
// name, both limited to the folders of the permission set.
#include <expected>
#include <string>

#include "core/task.hpp"

namespace gbx::platform {

class FileAccess {
 public:
  virtual ~FileAccess() = default;

  // The file's bytes, read off the main loop. Fails with a text naming the path.
  virtual core::Task<std::expected<std::string, std::string>> readFile(std::string path) = 0;

  // The last component of the normalised path ("/a/b/shot.png" gives "shot.png").
  [[nodiscard]] virtual std::expected<std::string, std::string> fileName(const std::string& path) const = 0;
};

}  // namespace gbx::platform
