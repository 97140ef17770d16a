#pragma once
// Runs as an unprivileged user for its lifetime when the test runs as the
// superuser, whom permissions do not bind. The change holds for every thread of
// the process, so keep the scope short.
#include <sys/types.h>
#include <unistd.h>

#include <stdexcept>

namespace gbx::test {

class UnprivilegedScope {
 public:
  UnprivilegedScope() : wasRoot_(::geteuid() == 0) {
    if (wasRoot_ && ::seteuid(kNobody) != 0) {
      throw std::runtime_error("seteuid failed");
    }
  }
  ~UnprivilegedScope() {
    if (wasRoot_) {
      (void)::seteuid(0);
    }
  }
  UnprivilegedScope(const UnprivilegedScope&) = delete;
  UnprivilegedScope& operator=(const UnprivilegedScope&) = delete;

 private:
  static constexpr uid_t kNobody = 65534;
  bool wasRoot_;
};

}  // namespace gbx::test
