// What the watcher announces from the pictures folder, the file facility may
// read: its path scope is built from the same desktop and pictures folders, as
// the composition root builds it.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <thread>

#include "core/virtual_loop.hpp"
#include "core/worker_pool.hpp"
#include "host/discovery/screenshot_dirs.hpp"
#include "host/watcher/watcher_thread.hpp"
#include "platform/files/disk_file_access.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "unit/service/run_task.hpp"
#include "watch_probes.hpp"

namespace gbx::host::test {
namespace {

namespace fs = std::filesystem;

// Stops the watcher thread and waits for it, however the test ends.
struct StopAtEnd {
  std::shared_ptr<StopChannel> stop;
  std::thread& thread;
  ~StopAtEnd() {
    stop->send(StopMessage{});
    thread.join();
  }
};

std::vector<fs::path> listOf(const std::optional<fs::path>& folder) {
  return folder ? std::vector<fs::path>{*folder} : std::vector<fs::path>{};
}

TEST(AnnouncedScreenshotRead, TheFileFacilityReadsWhatTheWatcherAnnouncesFromThePicturesFolder) {
  const gbx::test::TempDir temp;
  const fs::path home = temp / "home";
  const gbx::test::ScopedEnv homeEnv("HOME", home.c_str());
  const gbx::test::ScopedEnv configHomeEnv("XDG_CONFIG_HOME", nullptr);
  fs::create_directories(home / ".config");
  gbx::test::writeFile(home / ".config" / "user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
  fs::create_directories(home / "Desktop");
  fs::create_directories(home / "Pictures" / "Screenshots");

  core::VirtualLoop loop;
  core::WorkerPool pool{1};
  platform::DiskFileAccess files{
      platform::PathScope::screenshotFolders(listOf(desktop_folder()), listOf(pictures_folder())), pool,
      loop};

  EventRecorder recorder;
  WatcherProbe probe;
  auto stop = core::makeChannel<StopMessage>();
  std::thread watcher([&, folders = default_screenshot_dirs()] {
    EXPECT_TRUE(run_watcher_thread(recorder.emitter(), folders, stop, WatcherEnvironment{probe.factory()}));
  });
  const StopAtEnd stopAtEnd{stop, watcher};
  // Made after the start, as GNOME makes it at the first screenshot ever taken;
  // meanwhile the home folder is watched for it.
  ASSERT_TRUE(probe.waitUntilRegistered(home));
  fs::create_directories(home / "Bilder" / "Screenshots");
  const fs::path shot = home / "Bilder" / "Screenshots" / "Screenshot from 2026-12-16 10-22-31.png";
  const std::string bytes("\x89PNG\r\n\x1a\n image", 14);
  gbx::test::writeFile(shot, bytes);
  ASSERT_TRUE(recorder.waitForPath(shot));

  const std::string announcedPath = recorder.events().front().payload.at("path").get<std::string>();
  EXPECT_EQ(gbx::test::runTask(loop, files.readFile(announcedPath)), bytes);
  EXPECT_EQ(files.fileName(announcedPath), shot.filename().string());

  // The unlocalised folder is not the user's pictures folder here, and stays out of reach.
  const fs::path elsewhere = home / "Pictures" / "Screenshots" / "Screenshot 1.png";
  gbx::test::writeFile(elsewhere, bytes);
  EXPECT_EQ(gbx::test::runTask(loop, files.readFile(elsewhere.string())),
            std::unexpected(platform::pathNotAllowed(elsewhere.string())));
}

}  // namespace
}  // namespace gbx::host::test
