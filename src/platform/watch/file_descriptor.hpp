/*
 * Keeps a descriptor number with a single owner: a negative number means none is held, moving
 * leaves -1 behind, and closing happens only in reset, which the destructor and move assignment
 * both use.
 */
#pragma once
// Owns one POSIX file descriptor and closes it when dropped.
#include <utility>

namespace gbx::platform {

class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() { reset(); }
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
      reset(std::exchange(other.fd_, -1));
    }
    return *this;
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  [[nodiscard]] int get() const noexcept { return fd_; }
  [[nodiscard]] bool valid() const noexcept { return fd_ >= 0; }
  // Passing the number already held would close it and keep it.
  void reset(int fd = -1) noexcept;

 private:
  int fd_ = -1;
};

}  // namespace gbx::platform
