/*
 * Starts a dbus-daemon and other programs as child processes with a small environment of their
 * own, and waits for names to appear on that bus. The constructor reads the daemon's address from
 * its output; programs started later get that address through environment(). Failures to start are
 * kept as text in failure_ instead of being thrown, so callers have to look there. The destructor
 * stops the programs first and the daemon last, so that none of them loses its bus while still
 * running.
 */
#include "support/private_session_bus.hpp"

#include <gio/gio.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace gbx::test {
namespace {

// The pointers lead into the given strings, which must outlive the result and stay unchanged. The
// null at the end marks the end of the list for the spawn call.
std::vector<char*> cStrings(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) {
    out.push_back(s.data());
  }
  out.push_back(nullptr);
  return out;
}

pid_t spawn(std::vector<std::string> argv, std::vector<std::string> env, int* in, int* out,
            std::string& failure) {
  auto args = cStrings(argv);
  auto envp = cStrings(env);
  GError* error = nullptr;
  GPid child = 0;
  const gboolean ok =
      g_spawn_async_with_pipes(nullptr, args.data(), envp.data(),
                               static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
                               nullptr, nullptr, &child, in, out, nullptr, &error);
  if (!ok) {
    failure = argv[0] + " could not be started: " + error->message;
    g_error_free(error);
    return -1;
  }
  return child;
}

void stop(pid_t pid) {
  // The check matters: kill() with -1, the value of a failed start, would signal every process it
  // may reach, and 0 our own process group.
  if (pid > 0) {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
  }
}

}  // namespace

GDBusConnection* connectToBus(const std::string& address, GError** error) {
  return g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, error);
}

PrivateSessionBus::PrivateSessionBus() {
  std::filesystem::create_directories(dir_ / "home");
  std::filesystem::create_directories(dir_ / "run");
  std::filesystem::permissions(dir_ / "run", std::filesystem::perms::owner_all);
  int out = -1;
  // --nofork keeps the daemon under the process id we got, so that stop() reaches it. The address
  // goes to its standard output, the pipe read below.
  daemon_ = spawn({"dbus-daemon", "--session", "--nofork", "--print-address=1",
                   "--address=unix:path=" + (dir_ / "bus").string()},
                  environment(), nullptr, &out, failure_);
  if (daemon_ < 0) {
    return;
  }
  char c = 0;
  // Blocks until the daemon has printed its line. If it exits first, read() meets the end of the
  // pipe and the address stays empty.
  while (::read(out, &c, 1) == 1 && c != '\n') {
    address_ += c;
  }
  ::close(out);
  if (address_.empty()) {
    failure_ = "dbus-daemon gave no address";
    return;
  }
  ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
}

PrivateSessionBus::~PrivateSessionBus() {
  for (pid_t pid : programs_) {
    stop(pid);
  }
  stop(daemon_);
}

std::vector<std::string> PrivateSessionBus::environment() const {
  const char* path = std::getenv("PATH");
  std::vector<std::string> env = {"HOME=" + (dir_ / "home").string(),
                                  "XDG_RUNTIME_DIR=" + (dir_ / "run").string(),
                                  "PATH=" + std::string(path != nullptr ? path : "/usr/bin:/bin")};
  if (!address_.empty()) {
    env.push_back("DBUS_SESSION_BUS_ADDRESS=" + address_);
  }
  return env;
}

pid_t PrivateSessionBus::startOnBus(std::vector<std::string> argv, int* stdinPipe) {
  const pid_t pid = spawn(std::move(argv), environment(), stdinPipe, nullptr, failure_);
  if (pid > 0) {
    programs_.push_back(pid);
  }
  return pid;
}

bool PrivateSessionBus::waitForName(const std::string& name, std::chrono::seconds timeout) const {
  GMainContext* context = g_main_context_new();
  // GDBus calls back in the thread's default context, so this has to be in place before the watch
  // is set up.
  g_main_context_push_thread_default(context);
  GDBusConnection* bus = connectToBus(address_, nullptr);
  bool appeared = false;
  bool timedOut = false;
  if (bus != nullptr) {
    // The watch also reports a name that already has an owner, so a program that was quicker than
    // this call is not missed.
    const guint watch = g_bus_watch_name_on_connection(
        bus, name.c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, gpointer data) { *static_cast<bool*>(data) = true; },
        nullptr, &appeared, nullptr);
    // The loop below sleeps until something happens; this timer is what wakes it when the name
    // never comes.
    GSource* timer = g_timeout_source_new_seconds(static_cast<guint>(timeout.count()));
    g_source_set_callback(
        timer,
        [](gpointer data) {
          *static_cast<bool*>(data) = true;
          return G_SOURCE_REMOVE;
        },
        &timedOut, nullptr);
    g_source_attach(timer, context);
    while (!appeared && !timedOut) {
      g_main_context_iteration(context, TRUE);
    }
    g_source_destroy(timer);
    g_source_unref(timer);
    g_bus_unwatch_name(watch);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
  }
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  return appeared;
}

}  // namespace gbx::test
