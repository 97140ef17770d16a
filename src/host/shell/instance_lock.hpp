#pragma once
// One running copy of the program per user, also where no session bus makes the
// application unique: the running copy holds an exclusive lock (flock) on a
// lock file for as long as it runs. The lock ends with the process, however it
// ends, and is never handed on to the programs it starts.
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "core/unique_fd.hpp"

namespace gbx::host {

class InstanceLock {
 public:
  // Why the lock is not held: another process holds it, or the file cannot be used.
  struct Refusal {
    bool heldElsewhere = false;
    std::string reason;
  };

  // Opens (creating it 0600, and its folder 0700) the lock file at path and
  // locks it without waiting.
  [[nodiscard]] static std::expected<InstanceLock, Refusal> acquire(const std::filesystem::path& path);

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  InstanceLock(core::UniqueFd fd, std::filesystem::path path) : fd_(std::move(fd)), path_(std::move(path)) {}

  core::UniqueFd fd_;
  std::filesystem::path path_;
};

// The locks of one running copy: each lock file that can be used is locked, so
// that copies started with different folders (one without $XDG_RUNTIME_DIR, say)
// still find each other through the one they share.
struct InstanceLocks {
  std::vector<InstanceLock> held;
  bool heldElsewhere = false;         // another copy holds one of them
  std::vector<std::string> refusals;  // why the files that could not be used were refused
};

[[nodiscard]] InstanceLocks acquire_instance_locks(std::span<const std::filesystem::path> paths);

// Where the lock files are: in the per-user runtime folder when the session has
// one (runtimeDir empty when not), and in the data folder in any case.
[[nodiscard]] std::vector<std::filesystem::path> instance_lock_paths(const std::filesystem::path& runtimeDir,
                                                                     const std::filesystem::path& dataDir);

}  // namespace gbx::host
