#pragma once
// A folder of this fuzzing process on a memory file system (/dev/shm when there
// is one), emptied for every input so that no input sees what another left.
#include <unistd.h>

#include <filesystem>
#include <string>

namespace gbx::fuzz {

class ScratchDir {
 public:
  explicit ScratchDir(const std::string& name) {
    const std::filesystem::path shm = "/dev/shm";
    const auto base = std::filesystem::is_directory(shm) ? shm : std::filesystem::temp_directory_path();
    path_ = base / ("gbx-fuzz-" + name + "-" + std::to_string(::getpid()));
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  // The folder, empty.
  const std::filesystem::path& fresh() {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
    return path_;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace gbx::fuzz
