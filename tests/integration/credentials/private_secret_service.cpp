#include "integration/credentials/private_secret_service.hpp"

#include <unistd.h>

namespace gbx::test {

PrivateSecretService::PrivateSecretService() {
  if (!bus_.failure().empty()) {
    failure_ = bus_.failure();
    return;
  }
  int keyringIn = -1;
  if (bus_.startOnBus({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
                      &keyringIn) < 0) {
    failure_ = bus_.failure();
    return;
  }
  // --unlock reads the login keyring's password from standard input.
  const std::string password = "test-keyring-password";
  (void)::write(keyringIn, password.data(), password.size());
  ::close(keyringIn);
  if (!bus_.waitForName("org.freedesktop.secrets")) {
    failure_ = "gnome-keyring-daemon did not take org.freedesktop.secrets within 10 s";
  }
}

}  // namespace gbx::test
