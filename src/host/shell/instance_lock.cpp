/*
 * Takes an exclusive flock on each given file, without waiting, to tell whether another copy of
 * the program runs. The lock belongs to the open descriptor kept in InstanceLock, so the kernel
 * frees it when the process ends, even by a crash, and a leftover file blocks nobody. A refusal
 * says whether the lock is held elsewhere or could not be tried, and acquire_instance_locks
 * gathers both kinds over all paths.
 */
#include "host/shell/instance_lock.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/file.h>

#include <cerrno>

#include "core/errno_text.hpp"

namespace gbx::host {
namespace {

constexpr const char* kLockFileName = "instance.lock";

std::expected<void, std::string> ensureFolder(const std::filesystem::path& folder) {
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
    return std::unexpected("cannot create " + folder.string() + ": " + core::errnoText(errno));
  }
  return {};
}

}  // namespace

std::expected<InstanceLock, InstanceLock::Refusal> InstanceLock::acquire(const std::filesystem::path& path) {
  if (auto folder = ensureFolder(path.parent_path()); !folder) {
    return std::unexpected(Refusal{false, folder.error()});
  }
  // Close-on-exec: a browser started by the program must not keep the lock alive.
  core::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd.valid()) {
    return std::unexpected(Refusal{false, "cannot open " + path.string() + ": " + core::errnoText(errno)});
  }
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    // Saved at once, because building the message below may change errno.
    const int err = errno;
    if (err == EINTR) {
      continue;
    }
    if (err == EWOULDBLOCK) {
      return std::unexpected(Refusal{true, path.string() + " is locked by another process"});
    }
    return std::unexpected(Refusal{false, "cannot lock " + path.string() + ": " + core::errnoText(err)});
  }
  return InstanceLock(std::move(fd), path);
}

InstanceLocks acquire_instance_locks(std::span<const std::filesystem::path> paths) {
  InstanceLocks locks;
  for (const auto& path : paths) {
    auto lock = InstanceLock::acquire(path);
    if (lock) {
      locks.held.push_back(std::move(*lock));
      continue;
    }
    // Once true it stays true: with the first file locked elsewhere and the second free, held has
    // one lock and the caller still learns of the other copy.
    locks.heldElsewhere = locks.heldElsewhere || lock.error().heldElsewhere;
    locks.refusals.push_back(std::move(lock.error().reason));
  }
  return locks;
}

std::vector<std::filesystem::path> instance_lock_paths(const std::filesystem::path& runtimeDir,
                                                       const std::filesystem::path& dataDir) {
  std::vector<std::filesystem::path> paths;
  // An empty folder would give a path relative to the working directory, which differs between
  // launches.
  if (!runtimeDir.empty()) {
    paths.push_back(runtimeDir / kLockFileName);
  }
  paths.push_back(dataDir / kLockFileName);
  return paths;
}

}  // namespace gbx::host
