#include "core/thread_priority.hpp"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace gbx::core {
namespace {

// On Linux the nice value belongs to each thread, named by its thread id.
id_t currentThreadId() {
  return static_cast<id_t>(::syscall(SYS_gettid));
}

}  // namespace

int currentThreadNice() {
  errno = 0;  // -1 is a valid nice value: only errno tells a failure apart
  const int nice = ::getpriority(PRIO_PROCESS, currentThreadId());
  return errno == 0 ? nice : 0;
}

std::expected<void, std::string> enterBackgroundPriority() {
  const int target = std::max(currentThreadNice(), kBackgroundNice);
  if (::setpriority(PRIO_PROCESS, currentThreadId(), target) != 0) {
    return std::unexpected(std::string("The thread's priority could not be lowered: ") +
                           std::strerror(errno));
  }
  return {};
}

}  // namespace gbx::core
