#pragma once
// A stand-in for the desktop's StatusNotifierWatcher on a test's session bus:
// it owns org.kde.StatusNotifierWatcher, accepts tray icons (items) and hosts,
// and says whether a host is registered. It runs on a thread of its own with
// its own bus connection, so a test can use it with or without a main loop.
#include <gio/gio.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace gbx::test {

class FakeStatusNotifierWatcher {
 public:
  // How a change of the host is announced: real watchers send the signal; the
  // property change is what a watcher built on a property framework sends.
  enum class Announce { HostSignal, PropertiesChanged };

  // Connects to the bus at busAddress and owns the watcher's name before returning.
  FakeStatusNotifierWatcher(const std::string& busAddress, bool hostRegistered);
  // Releases the name (the watcher vanishes from the bus) and disconnects.
  ~FakeStatusNotifierWatcher();
  FakeStatusNotifierWatcher(const FakeStatusNotifierWatcher&) = delete;
  FakeStatusNotifierWatcher& operator=(const FakeStatusNotifierWatcher&) = delete;

  void setHostRegistered(bool registered, Announce how = Announce::HostSignal);
  // The tray icons registered so far (what the items sent).
  [[nodiscard]] std::vector<std::string> items() const;

 private:
  static void onMethodCall(GDBusConnection* connection, const gchar* sender, const gchar* path,
                           const gchar* interface, const gchar* method, GVariant* parameters,
                           GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* onGetProperty(GDBusConnection* connection, const gchar* sender, const gchar* path,
                                 const gchar* interface, const gchar* property, GError** error,
                                 gpointer self);

  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* connection_ = nullptr;
  guint registration_ = 0;
  std::thread thread_;

  mutable std::mutex mutex_;
  bool hostRegistered_ = false;
  std::vector<std::string> items_;
};

}  // namespace gbx::test
