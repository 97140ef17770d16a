#pragma once
// Watches the session bus for a tray host: the StatusNotifierWatcher's name
// appearing and vanishing, and whether that watcher reports a registered host
// (its IsStatusNotifierHostRegistered property, re-read when it announces a
// host registered or unregistered, or changes the property).
//
// The tray icon library registers the icon with the watcher but cannot tell
// whether any host shows it; this watch is how the program finds out.
#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <string>

#include "core/unhandled_errors.hpp"
#include "host/shell/gobject_ptr.hpp"
#include "host/shell/tray_host.hpp"

namespace gbx::host {

inline constexpr const char* kStatusNotifierWatcherName = "org.kde.StatusNotifierWatcher";
inline constexpr const char* kStatusNotifierWatcherPath = "/StatusNotifierWatcher";
inline constexpr const char* kStatusNotifierWatcherInterface = "org.kde.StatusNotifierWatcher";

class TrayHostWatch {
 public:
  using ChangeHandler = std::function<void(TrayHostPresence before, TrayHostPresence after)>;

  // Starts watching at once; onChange runs on the main loop for every change.
  // What escapes it goes to errors, which must outlive the watch.
  TrayHostWatch(ChangeHandler onChange, const core::UnhandledErrors& errors);
  ~TrayHostWatch();
  TrayHostWatch(const TrayHostWatch&) = delete;
  TrayHostWatch& operator=(const TrayHostWatch&) = delete;

  [[nodiscard]] TrayHostPresence presence() const { return presence_; }

 private:
  static void onAppeared(GDBusConnection* connection, const gchar* name, const gchar* owner, gpointer self);
  static void onVanished(GDBusConnection* connection, const gchar* name, gpointer self);
  static void onWatcherSignal(GDBusConnection* connection, const gchar* sender, const gchar* path,
                              const gchar* interface, const gchar* signal, GVariant* parameters,
                              gpointer self);
  static void onPropertiesChanged(GDBusConnection* connection, const gchar* sender, const gchar* path,
                                  const gchar* interface, const gchar* signal, GVariant* parameters,
                                  gpointer self);
  static void onHostQueried(GObject* source, GAsyncResult* result, gpointer data);

  void propertiesChanged(GVariant* parameters);
  void forgetWatcher();
  void queryHost();
  void set(TrayHostPresence presence);

  ChangeHandler onChange_;
  const core::UnhandledErrors& errors_;
  TrayHostPresence presence_ = TrayHostPresence::Unknown;
  guint nameWatch_ = 0;
  GObjectPtr<GDBusConnection> connection_;
  std::string owner_;
  guint watcherSignals_ = 0;
  guint propertySignals_ = 0;
  // Cancelled when the watcher goes or this object ends, so that no answer
  // arrives for a watcher that is gone (or at an object that is).
  GObjectPtr<GCancellable> pending_;
  // Bumped by every answer; a query answered after a newer one is ignored.
  std::uint64_t generation_ = 0;
};

}  // namespace gbx::host
