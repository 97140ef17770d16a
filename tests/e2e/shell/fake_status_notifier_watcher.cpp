/*
 * Plays the tray watcher on a session bus from a thread of its own, which runs a private GLib main
 * loop. The constructor blocks until that thread owns the well-known name or has failed; from then
 * on D-Bus calls are answered on the thread while the test reads items() or changes the host flag
 * from outside. The item list and the flag are shared between the two sides under mutex_. The
 * destructor hands its clean-up to the loop and joins the thread before releasing anything.
 */
#include "e2e/shell/fake_status_notifier_watcher.hpp"

#include <future>
#include <memory>
#include <stdexcept>

#include "support/private_session_bus.hpp"

namespace gbx::test {
namespace {

constexpr const char* kName = "org.kde.StatusNotifierWatcher";
constexpr const char* kPath = "/StatusNotifierWatcher";
constexpr const char* kInterface = "org.kde.StatusNotifierWatcher";

// Registration takes the interface description from this XML, so the member names and signatures
// here must agree with what the two callbacks and the emitted signals use.
constexpr const char* kIntrospection = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
    <signal name="StatusNotifierHostUnregistered"/>
  </interface>
</node>)";

std::string errorText(GError* error) {
  return error != nullptr ? error->message : "unknown error";
}

}  // namespace

FakeStatusNotifierWatcher::FakeStatusNotifierWatcher(const std::string& busAddress, bool hostRegistered)
    : context_(g_main_context_new()),
      loop_(g_main_loop_new(context_, FALSE)),
      hostRegistered_(hostRegistered) {
  // "" once the name is owned, else the failure.
  auto ready = std::make_shared<std::promise<std::string>>();
  auto started = ready->get_future();
  thread_ = std::thread([this, busAddress, ready] {
    // GDBus delivers an object's callbacks in the context that was thread-default when the object
    // was registered. Without this push they would go to the default context, which this thread
    // does not run.
    g_main_context_push_thread_default(context_);
    GError* error = nullptr;
    connection_ = connectToBus(busAddress, &error);
    std::string failure;
    if (connection_ == nullptr) {
      failure = "cannot connect to the bus: " + errorText(error);
    } else {
      GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
      // Static because the table is used for as long as the object is registered, well past this
      // block. The null entry is the property setter: every property is read-only.
      static const GDBusInterfaceVTable vtable{onMethodCall, onGetProperty, nullptr, {}};
      registration_ = g_dbus_connection_register_object(connection_, kPath, node->interfaces[0], &vtable,
                                                        this, nullptr, &error);
      // The registration keeps its own reference to the interface description, so the parsed tree
      // can go at once.
      g_dbus_node_info_unref(node);
      if (registration_ == 0) {
        failure = "cannot register the watcher object: " + errorText(error);
      } else {
        // The name is requested only after the object is in place, so a client that sees the name
        // appear can call the object straight away. The synchronous call needs no running loop, as
        // GDBus reads the bus on its own worker thread.
        GVariant* reply = g_dbus_connection_call_sync(
            connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", kName, 4U /* DBUS_NAME_FLAG_DO_NOT_QUEUE */),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
        guint32 result = 0;
        if (reply != nullptr) {
          g_variant_get(reply, "(u)", &result);
          g_variant_unref(reply);
        }
        // A name that is already taken comes back as an ordinary reply with another code, not as
        // an error, so the code itself has to be checked. A failed call leaves result at 0 and
        // ends here too.
        if (result != 1 /* DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER */) {
          failure = "cannot own " + std::string(kName) + ": " + errorText(error);
        }
      }
    }
    g_clear_error(&error);
    // Must come before the loop runs: g_main_loop_run blocks until the destructor quits it, and
    // the constructor is waiting for this value.
    ready->set_value(failure);
    if (failure.empty()) {
      g_main_loop_run(loop_);
    }
    g_main_context_pop_thread_default(context_);
  });
  const std::string failure = started.get();
  if (!failure.empty()) {
    // A throwing constructor never reaches the destructor, and destroying a joinable std::thread
    // ends the process, so the thread is joined and the loop and context are released here.
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
    throw std::runtime_error("fake status notifier watcher: " + failure);
  }
}

FakeStatusNotifierWatcher::~FakeStatusNotifierWatcher() {
  // Closing the connection drops the name: the watcher vanishes from the bus.
  g_main_context_invoke(
      context_,
      [](gpointer self) -> gboolean {
        auto* watcher = static_cast<FakeStatusNotifierWatcher*>(self);
        g_dbus_connection_unregister_object(watcher->connection_, watcher->registration_);
        g_dbus_connection_close_sync(watcher->connection_, nullptr, nullptr);
        g_main_loop_quit(watcher->loop_);
        return G_SOURCE_REMOVE;
      },
      this);
  // The queued function and the callbacks use this object's members, so nothing may be released
  // until the thread has ended.
  thread_.join();
  g_object_unref(connection_);
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

void FakeStatusNotifierWatcher::setHostRegistered(bool registered, Announce how) {
  {
    // The flag changes before either announcement goes out, so a client that reads the property on
    // hearing the signal gets the new value. The lock is let go before emitting.
    std::lock_guard lock(mutex_);
    hostRegistered_ = registered;
  }
  if (how == Announce::HostSignal) {
    g_dbus_connection_emit_signal(
        connection_, nullptr, kPath, kInterface,
        registered ? "StatusNotifierHostRegistered" : "StatusNotifierHostUnregistered", nullptr, nullptr);
    return;
  }
  // The other way of announcing: the standard PropertiesChanged signal carries the new value
  // itself, and the invalidated list stays empty. g_variant_new consumes both builders.
  GVariantBuilder changed;
  g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&changed, "{sv}", "IsStatusNotifierHostRegistered",
                        g_variant_new_boolean(registered));
  GVariantBuilder invalidated;
  g_variant_builder_init(&invalidated, G_VARIANT_TYPE("as"));
  g_dbus_connection_emit_signal(connection_, nullptr, kPath, "org.freedesktop.DBus.Properties",
                                "PropertiesChanged",
                                g_variant_new("(sa{sv}as)", kInterface, &changed, &invalidated), nullptr);
}

std::vector<std::string> FakeStatusNotifierWatcher::items() const {
  std::lock_guard lock(mutex_);
  return items_;
}

void FakeStatusNotifierWatcher::onMethodCall(GDBusConnection* connection, const gchar* sender,
                                             const gchar* /*path*/, const gchar* /*interface*/,
                                             const gchar* method, GVariant* parameters,
                                             GDBusMethodInvocation* invocation, gpointer self) {
  auto* watcher = static_cast<FakeStatusNotifierWatcher*>(self);
  const gchar* service = nullptr;
  // The & borrows the string from parameters, so service must not be freed and is valid only as
  // long as they are.
  g_variant_get(parameters, "(&s)", &service);
  if (std::string(method) == "RegisterStatusNotifierItem") {
    // An item names its bus name or its object path; the registered entry carries the sender.
    const std::string item = service[0] == '/' ? std::string(sender) + service : std::string(service);
    {
      std::lock_guard lock(watcher->mutex_);
      watcher->items_.push_back(item);
    }
    g_dbus_connection_emit_signal(connection, nullptr, kPath, kInterface, "StatusNotifierItemRegistered",
                                  g_variant_new("(s)", item.c_str()), nullptr);
  }
  // Both methods get an empty reply; registering a host changes nothing here, since the flag is
  // set only by the constructor and setHostRegistered().
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* FakeStatusNotifierWatcher::onGetProperty(GDBusConnection* /*connection*/, const gchar* /*sender*/,
                                                   const gchar* /*path*/, const gchar* /*interface*/,
                                                   const gchar* property, GError** error, gpointer self) {
  auto* watcher = static_cast<FakeStatusNotifierWatcher*>(self);
  // Runs on the watcher's thread, so the lock covers both the flag and the walk over the items
  // while a test may be changing or copying them.
  std::lock_guard lock(watcher->mutex_);
  const std::string name = property;
  if (name == "IsStatusNotifierHostRegistered") {
    return g_variant_new_boolean(watcher->hostRegistered_);
  }
  if (name == "ProtocolVersion") {
    return g_variant_new_int32(0);
  }
  if (name == "RegisteredStatusNotifierItems") {
    GVariantBuilder items;
    g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
    for (const auto& item : watcher->items_) {
      g_variant_builder_add(&items, "s", item.c_str());
    }
    return g_variant_builder_end(&items);
  }
  // GDBus requires the error to be set whenever a getter returns null.
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
  return nullptr;
}

}  // namespace gbx::test
