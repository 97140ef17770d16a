/*
 * Closes the descriptor held, if any, before taking the new one.
 */
#include "platform/watch/file_descriptor.hpp"

#include <unistd.h>

namespace gbx::platform {

void FileDescriptor::reset(int fd) noexcept {
  if (fd_ >= 0) {
    ::close(fd_);
  }
  fd_ = fd;
}

}  // namespace gbx::platform
