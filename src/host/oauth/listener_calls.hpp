#pragma once
// The system calls of the loopback listener's accept loop, gathered in one value
// so a test can make one of them fail; the defaults are the real calls.
#include <poll.h>
#include <sys/socket.h>

#include <functional>

namespace gbx::host {

struct ListenerCalls {
  std::function<int(pollfd* fds, nfds_t count, int timeoutMs)> poll =
      [](pollfd* fds, nfds_t count, int timeoutMs) { return ::poll(fds, count, timeoutMs); };
  std::function<int(int fd)> accept = [](int fd) {
    return ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  };
};

}  // namespace gbx::host
