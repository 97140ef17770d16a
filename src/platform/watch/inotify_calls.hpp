#pragma once
// The system calls the inotify watcher makes, gathered in one value so a test
// can make one of them fail and see the watcher recover; the defaults are the
// real calls.
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdint>
#include <functional>

namespace gbx::platform {

struct InotifyCalls {
  std::function<int(int flags)> init = [](int flags) { return ::inotify_init1(flags); };
  std::function<int(int fd, const char* path, std::uint32_t mask)> addWatch =
      [](int fd, const char* path, std::uint32_t mask) { return ::inotify_add_watch(fd, path, mask); };
  std::function<int(int fd, int wd)> removeWatch = [](int fd, int wd) { return ::inotify_rm_watch(fd, wd); };
  std::function<int(pollfd* fds, nfds_t count, int timeoutMs)> poll =
      [](pollfd* fds, nfds_t count, int timeoutMs) { return ::poll(fds, count, timeoutMs); };
  std::function<ssize_t(int fd, void* buffer, std::size_t size)> read =
      [](int fd, void* buffer, std::size_t size) { return ::read(fd, buffer, size); };
};

}  // namespace gbx::platform
