/*
 * Follows the status notifier watcher on the session bus and reports each change in the presence
 * of a tray host to a handler. When the watcher's name gains an owner, its signals are subscribed
 * and its host property is queried; later signals either carry the new value or lead to another
 * query. When the name is lost, the presence becomes Absent. Two guards keep late answers out: a
 * cancellable, renewed whenever the watcher is forgotten, and a generation number, raised by each
 * query and by each value a signal delivers.
 */
#include "host/shell/tray_host_watch.hpp"

#include <memory>
#include <string_view>

namespace gbx::host {
namespace {

constexpr const char* kHostProperty = "IsStatusNotifierHostRegistered";
constexpr int kQueryTimeoutMs = 5000;

// One property query in flight: the watch it answers and which answer it is.
struct HostQuery {
  // Not owned, and may dangle after a cancel, so it is read only once cancellation has been ruled
  // out.
  TrayHostWatch* watch;
  std::uint64_t generation;
};

}  // namespace

TrayHostWatch::TrayHostWatch(ChangeHandler onChange, const core::UnhandledErrors& errors)
    : onChange_(std::move(onChange)), errors_(errors) {
  nameWatch_ = g_bus_watch_name(G_BUS_TYPE_SESSION, kStatusNotifierWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                onAppeared, onVanished, this, nullptr);
}

TrayHostWatch::~TrayHostWatch() {
  // The name callbacks are stopped first; then the pending query and the subscriptions go, which
  // also hold this object's address.
  g_bus_unwatch_name(nameWatch_);
  forgetWatcher();
}

void TrayHostWatch::onAppeared(GDBusConnection* connection, const gchar* /*name*/, const gchar* owner,
                               gpointer self) {
  auto* watch = static_cast<TrayHostWatch*>(self);
  core::guarded(watch->errors_, [&] {
    // Clears what belonged to an earlier owner, so its subscriptions are not left behind when the
    // ids are overwritten.
    watch->forgetWatcher();
    watch->connection_ = retain(connection);
    watch->owner_ = owner;
    // Both subscriptions come before the query, so a change made while the query is under way is
    // not missed. Matching on the owner's unique name leaves out signals from other owners.
    watch->watcherSignals_ = g_dbus_connection_signal_subscribe(
        connection, owner, kStatusNotifierWatcherInterface, nullptr, kStatusNotifierWatcherPath, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, onWatcherSignal, watch, nullptr);
    watch->propertySignals_ = g_dbus_connection_signal_subscribe(
        connection, owner, "org.freedesktop.DBus.Properties", "PropertiesChanged", kStatusNotifierWatcherPath,
        kStatusNotifierWatcherInterface, G_DBUS_SIGNAL_FLAGS_NONE, onPropertiesChanged, watch, nullptr);
    watch->queryHost();
  });
}

void TrayHostWatch::onVanished(GDBusConnection* /*connection*/, const gchar* /*name*/, gpointer self) {
  // Also called at once when there is no session bus at all.
  auto* watch = static_cast<TrayHostWatch*>(self);
  core::guarded(watch->errors_, [watch] {
    watch->forgetWatcher();
    watch->set(TrayHostPresence::Absent);
  });
}

void TrayHostWatch::onWatcherSignal(GDBusConnection* /*connection*/, const gchar* /*sender*/,
                                    const gchar* /*path*/, const gchar* /*interface*/, const gchar* signal,
                                    GVariant* /*parameters*/, gpointer self) {
  // A host that goes may leave others behind, so the watcher is asked again
  // rather than trusted from the signal's name alone.
  auto* watch = static_cast<TrayHostWatch*>(self);
  const std::string_view name = signal;
  if (name == "StatusNotifierHostRegistered" || name == "StatusNotifierHostUnregistered") {
    core::guarded(watch->errors_, [watch] { watch->queryHost(); });
  }
}

void TrayHostWatch::onPropertiesChanged(GDBusConnection* /*connection*/, const gchar* /*sender*/,
                                        const gchar* /*path*/, const gchar* /*interface*/,
                                        const gchar* /*signal*/, GVariant* parameters, gpointer self) {
  auto* watch = static_cast<TrayHostWatch*>(self);
  // The unpacking in propertiesChanged depends on exactly this shape: interface name, changed
  // values, invalidated names.
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)"))) {
    return;
  }
  core::guarded(watch->errors_, [&] { watch->propertiesChanged(parameters); });
}

void TrayHostWatch::propertiesChanged(GVariant* parameters) {
  g_autoptr(GVariant) changed = g_variant_get_child_value(parameters, 1);
  gboolean registered = FALSE;
  if (g_variant_lookup(changed, kHostProperty, "b", &registered)) {
    ++generation_;  // newer than any query still on its way
    set(registered ? TrayHostPresence::Present : TrayHostPresence::Absent);
    return;
  }
  // This format allocates the array alone; the strings still belong to parameters, so only the
  // array is freed.
  g_autofree const gchar** invalidated = nullptr;
  g_variant_get_child(parameters, 2, "^a&s", &invalidated);
  for (const gchar** name = invalidated; name != nullptr && *name != nullptr; ++name) {
    // An invalidated property comes without its value, so the value has to be asked for.
    if (std::string_view(*name) == kHostProperty) {
      queryHost();
      return;
    }
  }
}

void TrayHostWatch::queryHost() {
  if (!connection_) {
    return;
  }
  // With queries 3 and 4 both on their way, only the answer to 4 is used, whichever arrives first.
  auto query = std::make_unique<HostQuery>(HostQuery{this, ++generation_});
  // Ownership of the query passes to onHostQueried, which GIO also calls after a failure, a
  // timeout or a cancel. The flag keeps the question from starting a watcher that is not running.
  g_dbus_connection_call(
      connection_.get(), owner_.c_str(), kStatusNotifierWatcherPath, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", kStatusNotifierWatcherInterface, kHostProperty), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, kQueryTimeoutMs, pending_.get(), onHostQueried, query.release());
}

void TrayHostWatch::onHostQueried(GObject* source, GAsyncResult* result, gpointer data) {
  // Takes the query back, so each return below frees it.
  const std::unique_ptr<HostQuery> query(static_cast<HostQuery*>(data));
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    return;  // the watcher went, or the watch itself: query->watch may be gone
  }
  TrayHostWatch& watch = *query->watch;
  if (query->generation != watch.generation_) {
    return;
  }
  // Stays false on an error, a timeout or a value that is not a boolean.
  bool registered = false;
  if (reply != nullptr) {
    g_autoptr(GVariant) value = nullptr;
    g_variant_get(reply, "(v)", &value);
    registered = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value) != FALSE;
  }
  // A watcher that cannot say counts as one without a host: minimising is the safe side.
  core::guarded(watch.errors_, [&watch, registered] {
    watch.set(registered ? TrayHostPresence::Present : TrayHostPresence::Absent);
  });
}

// Works before a watcher was ever found and when called twice, as unset members are skipped.
void TrayHostWatch::forgetWatcher() {
  if (pending_) {
    g_cancellable_cancel(pending_.get());
  }
  // A cancelled cancellable stays cancelled, so later queries need a new one.
  pending_ = adopt(g_cancellable_new());
  if (connection_) {
    if (watcherSignals_ != 0) {
      g_dbus_connection_signal_unsubscribe(connection_.get(), watcherSignals_);
    }
    if (propertySignals_ != 0) {
      g_dbus_connection_signal_unsubscribe(connection_.get(), propertySignals_);
    }
  }
  watcherSignals_ = 0;
  propertySignals_ = 0;
  connection_.reset();
  owner_.clear();
}

void TrayHostWatch::set(TrayHostPresence presence) {
  const TrayHostPresence before = presence_;
  if (before == presence) {
    return;
  }
  // Stored before the handler runs, so a call to set from within it compares with the new value.
  presence_ = presence;
  if (onChange_) {
    onChange_(before, presence);
  }
}

}  // namespace gbx::host
