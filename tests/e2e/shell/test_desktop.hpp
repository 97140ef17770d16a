#pragma once
// A private desktop session for end-to-end tests: an Xvfb display, a session
// bus of its own and fresh per-user folders, all placed in this process's
// environment (so the program under test and its children use them) and all
// stopped and removed at the end.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "e2e/shell/spawned_process.hpp"
#include "support/temp_dir.hpp"

namespace gbx::test {

// Kept out of this header: it brings Xlib's macros (Success, None...), which
// clash with other libraries' names (cpp-httplib's Error::Success).
class TestWindowManager;

struct DesktopOptions {
  int screenWidth = 1920;
  int screenHeight = 1080;
  // A bus name nobody may own on the session bus (to test a refused registration).
  std::optional<std::string> forbiddenBusName;
  // Runs a minimal window manager on the display, so that minimising a window does something.
  bool windowManager = false;
};

class TestDesktop {
 public:
  explicit TestDesktop(DesktopOptions options = {});
  ~TestDesktop();
  TestDesktop(const TestDesktop&) = delete;
  TestDesktop& operator=(const TestDesktop&) = delete;

  [[nodiscard]] const std::string& display() const { return display_; }
  [[nodiscard]] const std::string& busAddress() const { return busAddress_; }
  [[nodiscard]] const std::filesystem::path& root() const { return dir_.path(); }
  [[nodiscard]] std::filesystem::path runtimeDir() const { return dir_ / "runtime"; }

 private:
  TempDir dir_;
  std::unique_ptr<SpawnedProcess> xvfb_;
  std::unique_ptr<TestWindowManager> windowManager_;
  std::unique_ptr<SpawnedProcess> bus_;
  std::string display_;
  std::string busAddress_;
};

}  // namespace gbx::test
