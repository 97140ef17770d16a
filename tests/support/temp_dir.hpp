#pragma once
// A temporary folder for one test, removed with everything in it at the end.
#include <filesystem>
#include <string_view>

namespace gbx::test {

// Writes bytes to path (replacing what is there) and gives the path back.
std::filesystem::path writeFile(const std::filesystem::path& path, std::string_view bytes);

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  [[nodiscard]] std::filesystem::path operator/(const std::filesystem::path& rel) const {
    return path_ / rel;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace gbx::test
