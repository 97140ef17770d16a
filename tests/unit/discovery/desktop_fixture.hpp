#pragma once
// A temporary HOME with a Desktop folder (and no XDG_CONFIG_HOME, so the pictures
// folder is found under that HOME), and helpers to make entries with exact times
// (set with utimensat, to the nanosecond). The environment is restored afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/discovery/file_time.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace gbx::host::test {

// A fixed "now" with a non-zero nanosecond part.
inline constexpr FileTime kNow{1'700'000'000, 250'000'000};

[[nodiscard]] FileTime secondsBefore(FileTime t, std::int64_t secs);
[[nodiscard]] FileTime nanosecondsBefore(FileTime t, std::int64_t nanos);

// Sets a path's modification time; with followLinks false a link's own time is set.
void setModifiedTime(const std::filesystem::path& path, FileTime time, bool followLinks = true);

// Writes a small file and gives it the modification time.
void makeFile(const std::filesystem::path& path, FileTime time);

class DesktopFixture : public ::testing::Test {
 protected:
  void SetUp() override;

  [[nodiscard]] std::filesystem::path desktop() const { return home_ / "Desktop"; }
  // The pictures folder's Screenshots folder when no user-dirs.dirs names another.
  [[nodiscard]] std::filesystem::path pictureScreenshots() const {
    return home_ / "Pictures" / "Screenshots";
  }
  std::filesystem::path screenshot(const std::string& name, FileTime time);
  [[nodiscard]] static std::vector<std::string> names(const std::vector<std::filesystem::path>& paths);

  gbx::test::TempDir temp_;
  std::filesystem::path home_;
  std::optional<gbx::test::ScopedEnv> homeEnv_;
  gbx::test::ScopedEnv configHomeEnv_{"XDG_CONFIG_HOME", nullptr};
};

}  // namespace gbx::host::test
