#include "integration/credentials/private_secret_service.hpp"

#include <gio/gio.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace gbx::test {
namespace {

std::vector<char*> cStrings(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) {
    out.push_back(s.data());
  }
  out.push_back(nullptr);
  return out;
}

bool spawn(std::vector<std::string> argv, std::vector<std::string> env, pid_t& pid, int* in, int* out,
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
    return false;
  }
  pid = child;
  return true;
}

// Waits (driving a private GLib context, up to 10 s) until name has an owner.
bool waitForName(const char* name) {
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  bool appeared = false;
  bool timedOut = false;
  if (bus != nullptr) {
    struct Flags {
      bool* appeared;
    } flags{&appeared};
    const guint watch = g_bus_watch_name_on_connection(
        bus, name, G_BUS_NAME_WATCHER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, gpointer data) {
          *static_cast<Flags*>(data)->appeared = true;
        },
        nullptr, &flags, nullptr);
    GSource* timeout = g_timeout_source_new_seconds(10);
    g_source_set_callback(
        timeout,
        [](gpointer data) {
          *static_cast<bool*>(data) = true;
          return G_SOURCE_REMOVE;
        },
        &timedOut, nullptr);
    g_source_attach(timeout, context);
    while (!appeared && !timedOut) {
      g_main_context_iteration(context, TRUE);
    }
    g_source_destroy(timeout);
    g_source_unref(timeout);
    g_bus_unwatch_name(watch);
    g_object_unref(bus);
  }
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  return appeared;
}

void stop(pid_t pid) {
  if (pid > 0) {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
  }
}

}  // namespace

PrivateSecretService::PrivateSecretService() {
  start();
}

PrivateSecretService::~PrivateSecretService() {
  stop(keyring_);
  stop(bus_);
}

void PrivateSecretService::start() {
  const std::string home = (dir_ / "home").string();
  const std::string runtime = (dir_ / "run").string();
  std::filesystem::create_directories(home);
  std::filesystem::create_directories(runtime);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin:/bin";
  const std::vector<std::string> baseEnv = {"HOME=" + home, "XDG_RUNTIME_DIR=" + runtime, "PATH=" + path,
                                            "XDG_DATA_HOME=" + home + "/.local/share"};

  int busOut = -1;
  if (!spawn({"dbus-daemon", "--session", "--nofork", "--print-address=1",
              "--address=unix:path=" + (dir_ / "bus").string()},
             baseEnv, bus_, nullptr, &busOut, failure_)) {
    return;
  }
  std::string address;
  char c = 0;
  while (::read(busOut, &c, 1) == 1 && c != '\n') {
    address += c;
  }
  ::close(busOut);
  if (address.empty()) {
    failure_ = "dbus-daemon gave no address";
    return;
  }
  ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);

  auto env = baseEnv;
  env.push_back("DBUS_SESSION_BUS_ADDRESS=" + address);
  int keyringIn = -1;
  if (!spawn({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"}, env, keyring_,
             &keyringIn, nullptr, failure_)) {
    return;
  }
  // --unlock reads the login keyring's password from standard input.
  const std::string password = "test-keyring-password";
  (void)::write(keyringIn, password.data(), password.size());
  ::close(keyringIn);
  if (!waitForName("org.freedesktop.secrets")) {
    failure_ = "gnome-keyring-daemon did not take org.freedesktop.secrets within 10 s";
  }
}

}  // namespace gbx::test
