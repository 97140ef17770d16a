#pragma once
// A private D-Bus session bus with an unlocked GNOME Keyring on it, started for
// the tests of one process and stopped at its end. The process's session bus
// address points at it, so it must start before anything in the process touches
// D-Bus.
#include <string>

#include "support/private_session_bus.hpp"

namespace gbx::test {

class PrivateSecretService {
 public:
  PrivateSecretService();

  // Empty when the service runs; else why it could not be started here.
  [[nodiscard]] const std::string& failure() const { return failure_; }

 private:
  PrivateSessionBus bus_;
  std::string failure_;
};

}  // namespace gbx::test
