// A full disk during saves and during a burst of uploads: the files keep their
// old content, the changes stay in memory, nothing the service took is marked
// failed, and the changes reach the disk once there is room again, without
// waiting for another change. Two ways to fill the disk: a file-size limit on
// this process (always available), and a real, tiny tmpfs for a child process
// (where this machine lets a process mount one in a namespace of its own).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <fstream>

#include "integration/controller/controller_rig.hpp"
#include "platform/store/json_file_store.hpp"

namespace gbx::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// No file of this process may grow past `bytes` while it lives: writes fail
// with EFBIG as they would with ENOSPC on a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved_;
    limited.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~FileSizeLimit() { lift(); }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  void lift() {
    if (previous_ != SIG_ERR) {
      ::setrlimit(RLIMIT_FSIZE, &saved_);
      std::signal(SIGXFSZ, previous_);
      previous_ = SIG_ERR;
    }
  }

 private:
  rlimit saved_{};
  void (*previous_)(int) = SIG_ERR;
};

std::string readWhole(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> namesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(DiskFull, ABurstOfUploadsKeepsEveryUploadAndTheRecordsCatchUpOnceThereIsRoom) {
  ControllerRig rig;
  rig.setPreferences({{"notificationsEnabled", false}});  // a file whose old content must stay
  rig.startSignedIn();
  const std::string before = rig.putOnDesktop("Screenshot 0.png");
  rig.host.emitScreenshot(before);
  rig.settle(700ms);
  ASSERT_EQ(rig.ledgerEntry(before)["status"], "uploaded");
  std::vector<std::string> burst;
  for (int i = 1; i <= 5; ++i) {
    burst.push_back(rig.putOnDesktop("Screenshot " + std::to_string(i) + ".png"));
  }
  const std::string ledgerBefore = readWhole(rig.dataDir / "upload-history.json");
  const std::string prefsBefore = readWhole(rig.dataDir / "preferences.json");

  FileSizeLimit full(16);
  for (const auto& path : burst) {
    rig.host.emitScreenshot(path);
  }
  rig.dom.userSetChecked("watcher-autostart-toggle", true);
  rig.settle(700ms);

  // The service has every file and the program counts them all as uploaded.
  EXPECT_EQ(rig.api.acceptedUploads().size(), 6U);
  EXPECT_EQ(rig.state().processedTotal, 6);
  EXPECT_TRUE(rig.reports("upload_failed").empty()) << "nothing the service took is marked failed";
  EXPECT_EQ(rig.reports("upload_bookkeeping_failed").size(), 5U);
  for (const auto& path : burst) {
    EXPECT_TRUE(runTask(rig.loop, rig.history.isUploaded(path))) << "kept in memory: " << path;
  }
  EXPECT_TRUE(rig.state().watcherAutostart);
  // The files on disk are the old ones, whole, and nothing half-written lies around.
  EXPECT_EQ(readWhole(rig.dataDir / "upload-history.json"), ledgerBefore);
  EXPECT_EQ(readWhole(rig.dataDir / "preferences.json"), prefsBefore);
  EXPECT_EQ(namesIn(rig.dataDir), (std::vector<std::string>{"preferences.json", "upload-history.json"}));

  // Announced again while the disk is still full: never sent twice.
  rig.settle(9s);
  rig.host.emitScreenshot(burst[0]);
  rig.settle(700ms);
  EXPECT_EQ(rig.api.acceptedUploads().size(), 6U);

  // Room again. Nothing else happens, yet the records reach the disk.
  full.lift();
  rig.settle(platform::JsonFileStore::kRetryAfterFailure);
  for (const auto& path : burst) {
    EXPECT_EQ(rig.ledgerEntry(path)["status"], "uploaded") << path;
  }
  EXPECT_EQ(rig.ledgerEntry(before)["status"], "uploaded");
  EXPECT_EQ(Json::parse(readWhole(rig.dataDir / "preferences.json")).value("watcherAutostart", false), true);
}

TEST(DiskFull, AStoreThatCannotSaveKeepsTryingQuietlyUntilItCan) {
  ControllerRig rig;
  rig.startSignedIn();
  FileSizeLimit full(16);
  rig.dom.userSetChecked("watcher-autostart-toggle", true);
  rig.settle();
  // A few failed rounds: each leaves the file alone and no temporary file behind.
  for (int round = 0; round < 3; ++round) {
    rig.settle(platform::JsonFileStore::kRetryAfterFailure);
    EXPECT_FALSE(fs::exists(rig.dataDir / "preferences.json"));
  }
  full.lift();
  rig.settle(platform::JsonFileStore::kRetryAfterFailure);
  EXPECT_EQ(Json::parse(readWhole(rig.dataDir / "preferences.json")).value("watcherAutostart", false), true);
  EXPECT_EQ(namesIn(rig.dataDir), std::vector<std::string>{"preferences.json"});
}

// The store saver, run in a mount namespace of its own with a 256 KiB tmpfs as
// its data folder. Gives the child's exit code, or 77 when no tmpfs could be
// mounted here (with why in output).
int runSaverInTinyFileSystem(const fs::path& mountPoint, std::string& output) {
  std::array<int, 2> pipeFds{};
  if (::pipe2(pipeFds.data(), O_CLOEXEC) != 0) {
    return 77;
  }
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  const std::string uidMap = "0 " + std::to_string(uid) + " 1\n";
  const std::string gidMap = "0 " + std::to_string(gid) + " 1\n";
  const std::string target = mountPoint.string();
  const std::string dataDir = (mountPoint / "data").string();
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(pipeFds[1], STDOUT_FILENO);
    ::dup2(pipeFds[1], STDERR_FILENO);
    const auto writeFile = [](const char* file, const std::string& text) {
      const int fd = ::open(file, O_WRONLY | O_CLOEXEC);
      const bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
      if (fd >= 0) {
        ::close(fd);
      }
      return ok;
    };
    // Privileged: a mount namespace is enough. Otherwise a user namespace too.
    if (::unshare(CLONE_NEWNS) != 0) {
      if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 || !writeFile("/proc/self/setgroups", "deny") ||
          !writeFile("/proc/self/uid_map", uidMap) || !writeFile("/proc/self/gid_map", gidMap)) {
        const char message[] = "no mount namespace for this user\n";
        (void)::write(STDOUT_FILENO, message, sizeof message - 1);
        ::_exit(77);
      }
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tinyfs", target.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k,mode=0700") != 0 ||
        ::mkdir(dataDir.c_str(), 0700) != 0) {
      const char message[] = "cannot mount a tmpfs here\n";
      (void)::write(STDOUT_FILENO, message, sizeof message - 1);
      ::_exit(77);
    }
    ::execl(GBX_STORE_SAVER, GBX_STORE_SAVER, "fill", dataDir.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  std::array<char, 4096> chunk{};
  for (ssize_t got = 0; (got = ::read(pipeFds[0], chunk.data(), chunk.size())) > 0;) {
    output.append(chunk.data(), static_cast<std::size_t>(got));
  }
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(DiskFull, OnARealFullFileSystemSavesFailCleanlyAndCatchUpWhenSpaceReturns) {
  TempDir dir;
  fs::create_directories(dir / "mnt");
  std::string output;
  const int code = runSaverInTinyFileSystem(dir / "mnt", output);
  if (code == 77) {
    GTEST_SKIP() << "no small tmpfs can be mounted on this machine (" << output
                 << "); the file-size limit tests above stand in for it";
  }
  EXPECT_EQ(code, 0) << output;
  EXPECT_EQ(output.find("FAIL"), std::string::npos) << output;
  EXPECT_NE(output.find("ok   once there is room the ledger writes the entry it kept"), std::string::npos)
      << output;
}

}  // namespace
}  // namespace gbx::test
