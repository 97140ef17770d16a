#pragma once
// A private D-Bus session bus with an unlocked GNOME Keyring on it, started for
// the tests of one process and stopped at its end. The process's session bus
// address points at it, so it must start before anything in the process touches
// D-Bus.
#include <sys/types.h>

#include <string>

#include "support/temp_dir.hpp"

namespace gbx::test {

class PrivateSecretService {
 public:
  PrivateSecretService();
  ~PrivateSecretService();
  PrivateSecretService(const PrivateSecretService&) = delete;
  PrivateSecretService& operator=(const PrivateSecretService&) = delete;

  // Empty when the service runs; else why it could not be started here.
  [[nodiscard]] const std::string& failure() const { return failure_; }

 private:
  void start();

  TempDir dir_;
  pid_t bus_ = -1;
  pid_t keyring_ = -1;
  std::string failure_;
};

}  // namespace gbx::test
