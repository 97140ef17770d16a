#pragma once
// A private D-Bus session bus (dbus-daemon) for the tests of one process, started
// on a socket in a temporary folder and stopped at the end. The process's
// DBUS_SESSION_BUS_ADDRESS points at it, so it must start before anything in the
// process touches the session bus.
#include <gio/gio.h>
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace gbx::test {

// A new connection to the bus at address, as a client of the bus (authenticated,
// registered with the daemon), or null with error set.
[[nodiscard]] GDBusConnection* connectToBus(const std::string& address, GError** error);

class PrivateSessionBus {
 public:
  PrivateSessionBus();
  ~PrivateSessionBus();
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

  // Empty when the bus runs; else why it could not be started here.
  [[nodiscard]] const std::string& failure() const { return failure_; }
  [[nodiscard]] const std::string& address() const { return address_; }
  [[nodiscard]] const TempDir& dir() const { return dir_; }

  // Starts a program on the bus (its environment: the bus address, HOME and
  // XDG_RUNTIME_DIR in the bus's folder, PATH); stopped with the bus. Gives the
  // process id, or -1 with the reason in failure().
  pid_t startOnBus(std::vector<std::string> argv, int* stdinPipe = nullptr);

  // Waits (on a private GLib context) until name has an owner on the bus.
  [[nodiscard]] bool waitForName(const std::string& name,
                                 std::chrono::seconds timeout = std::chrono::seconds(10)) const;

 private:
  [[nodiscard]] std::vector<std::string> environment() const;

  TempDir dir_;
  pid_t daemon_ = -1;
  std::vector<pid_t> programs_;
  std::string address_;
  std::string failure_;
};

}  // namespace gbx::test
