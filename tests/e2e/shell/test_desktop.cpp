/*
 * Builds the session in stages: folders, Xvfb, the optional window manager, dbus-daemon, and last
 * the environment variables. Each server chooses its own address and writes it as a line to its
 * descriptor 3, which the constructor reads through a Pipe before going on. The destructor takes
 * the session down in the reverse order.
 */
#include "e2e/shell/test_desktop.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "e2e/shell/test_window_manager.hpp"

namespace gbx::test {
namespace {

using namespace std::chrono_literals;

// Both ends are close-on-exec, so a server inherits just the copy of the write end that
// SpawnedProcess places at descriptor 3.
struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe failed");
    }
    read = fds[0];
    write = fds[1];
  }
  ~Pipe() {
    close(read);
    close(write);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
};

std::filesystem::path writeBusConfig(const std::filesystem::path& dir,
                                     const std::optional<std::string>& forbidden) {
  const auto path = dir / "session-bus.conf";
  std::ofstream conf(path);
  conf << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
          " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
          "<busconfig>\n  <type>session</type>\n  <listen>unix:dir="
       << dir.string()
       << "</listen>\n  <auth>EXTERNAL</auth>\n"
          "  <policy context=\"default\">\n"
          "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n    <allow eavesdrop=\"true\"/>\n"
          "    <allow own=\"*\"/>\n";
  // In a D-Bus policy the last matching rule wins, so this deny has to follow the allow for every
  // name.
  if (forbidden) {
    conf << "    <deny own=\"" << *forbidden << "\"/>\n";
  }
  conf << "  </policy>\n</busconfig>\n";
  // Returning destroys conf, which flushes the file before the caller starts dbus-daemon on it.
  return path;
}

}  // namespace

TestDesktop::TestDesktop(DesktopOptions options) {
  for (const char* sub : {"runtime", "data", "config", "cache", "bus"}) {
    std::filesystem::create_directories(dir_ / sub);
  }
  // Sets the mode to exactly 0700, as a runtime directory must be open to its owner alone.
  std::filesystem::permissions(dir_ / "runtime", std::filesystem::perms::owner_all);

  {
    Pipe ready;
    const std::string screen =
        std::to_string(options.screenWidth) + "x" + std::to_string(options.screenHeight) + "x24";
    xvfb_ = std::make_unique<SpawnedProcess>(
        std::vector<std::string>{"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp"},
        EnvOverrides{}, "", "", ready.write);
    // This process keeps its own write end open while reading, so a server that dies early shows
    // up as the timeout, not as end of file.
    auto number = readLine(ready.read, 30s);
    if (!number) {
      throw std::runtime_error("Xvfb did not start");
    }
    // Xvfb writes the bare number it picked: "5" becomes ":5".
    display_ = ":" + *number;
  }
  // The window manager connects in its constructor, so Xvfb must have reported its display first.
  if (options.windowManager) {
    windowManager_ = std::make_unique<TestWindowManager>(display_);
  }
  {
    Pipe ready;
    const auto conf = writeBusConfig(dir_ / "bus", options.forbiddenBusName);
    // With --nofork the daemon stays the spawned process itself; a forked one would be out of
    // stop()'s reach.
    bus_ = std::make_unique<SpawnedProcess>(
        std::vector<std::string>{"dbus-daemon", "--config-file=" + conf.string(), "--nofork", "--nopidfile",
                                 "--print-address=3"},
        EnvOverrides{}, "", "", ready.write);
    auto address = readLine(ready.read, 30s);
    if (!address) {
      throw std::runtime_error("dbus-daemon did not start");
    }
    busAddress_ = *address;
  }

  // Set last, once both addresses are known. SpawnedProcess copies the environment when it is
  // constructed, so children started from here on see these values.
  setenv("DISPLAY", display_.c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");
  setenv("GDK_BACKEND", "x11", 1);
  setenv("DBUS_SESSION_BUS_ADDRESS", busAddress_.c_str(), 1);
  setenv("XDG_RUNTIME_DIR", runtimeDir().c_str(), 1);
  setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (dir_ / "cache").c_str(), 1);
  setenv("GSETTINGS_BACKEND", "memory", 1);
  setenv("NO_AT_BRIDGE", "1", 1);                  // no accessibility bus to start on the private session
  setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);  // the page's renderer may outlive the folders
}

TestDesktop::~TestDesktop() {
  bus_.reset();
  // Has to go before Xvfb: its thread still uses the connection, and Xlib ends the process when a
  // connection breaks.
  windowManager_.reset();
  xvfb_.reset();
}

}  // namespace gbx::test
