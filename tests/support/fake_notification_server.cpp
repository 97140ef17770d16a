/*
 * Runs a small D-Bus service on a thread of its own and lets a test look at the calls it got. The
 * constructor starts the thread and blocks until serve() has either set itself up on the bus or
 * recorded why it could not. From then on the GLib loop in that thread hands method calls to
 * onCall(), which passes notifications to received() through a list guarded by a mutex.
 * invokeAction() sends its signal straight from the caller's thread. The destructor ends the loop,
 * joins the thread and only then frees what the loop used.
 */
#include "support/fake_notification_server.hpp"

#include <gio/gio.h>

#include <condition_variable>
#include <stdexcept>

#include "support/private_session_bus.hpp"

namespace gbx::test {
namespace {

// GDBus checks incoming calls against this description and refuses a method or signature that is
// not in it before onCall() runs. A new method therefore needs an entry here as well as a branch
// there.
constexpr const char* kIntrospection = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
  </interface>
</node>)";

}  // namespace

struct FakeNotificationServer::Impl {
  std::string address;
  std::vector<std::string> capabilities;
  GDBusConnection* bus = nullptr;  // set before started, cleared after the loop ends
  GMainContext* context = g_main_context_new();
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  std::thread thread;

  // Guards started, failure, notes and nextId, which the serving thread writes and the test's
  // threads read or wait on.
  mutable std::mutex mutex;
  std::condition_variable ready;
  bool started = false;
  std::string failure;
  std::vector<ReceivedNotification> notes;
  std::uint32_t nextId = 1;

  void serve() {
    // Must come before the object is registered: GDBus delivers calls in the context that is the
    // thread's default at registration, and this is the one the loop below runs.
    g_main_context_push_thread_default(context);
    GError* error = nullptr;
    bus = connectToBus(address, &error);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    guint object = 0;
    if (bus != nullptr) {
      static const GDBusInterfaceVTable vtable = {&Impl::onCall, nullptr, nullptr, {}};
      object = g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", node->interfaces[0],
                                                 &vtable, this, nullptr, &error);
    }
    // The object is registered before the name is asked for, so a client that sees the name appear
    // already finds something to answer it.
    if (object != 0) {
      GVariant* reply = g_dbus_connection_call_sync(
          bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
          g_variant_new("(su)", "org.freedesktop.Notifications", 4U /* do not queue */),
          G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
      if (reply != nullptr) {
        g_variant_unref(reply);
      }
    }
    {
      // The reason and the flag change under one lock, so the waiting constructor never sees
      // started without the failure that belongs to it.
      std::lock_guard lock(mutex);
      if (error != nullptr) {
        failure = error->message;
        g_error_free(error);
      }
      started = true;
    }
    ready.notify_all();
    if (failure.empty()) {
      g_main_loop_run(loop);
    }
    if (object != 0) {
      g_dbus_connection_unregister_object(bus, object);
    }
    if (bus != nullptr) {
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
      std::lock_guard lock(mutex);
      bus = nullptr;
    }
    g_dbus_node_info_unref(node);
    g_main_context_pop_thread_default(context);
  }

  static void onCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                     GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const std::string name = method;
    if (name == "GetServerInformation") {
      g_dbus_method_invocation_return_value(
          invocation, g_variant_new("(ssss)", "fake-notifications", "tests", "1", "1.2"));
    } else if (name == "GetCapabilities") {
      // g_variant_new() takes the builder's contents over, so there is nothing to clear
      // afterwards.
      GVariantBuilder caps;
      g_variant_builder_init(&caps, G_VARIANT_TYPE("as"));
      for (const std::string& cap : self->capabilities) {
        g_variant_builder_add(&caps, "s", cap.c_str());
      }
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(as)", &caps));
    } else if (name == "Notify") {
      const gchar* app = nullptr;
      guint32 replaces = 0;
      const gchar* icon = nullptr;
      const gchar* summary = nullptr;
      const gchar* body = nullptr;
      GVariant* actions = nullptr;
      // The "&s" strings are borrowed from parameters and stay valid only as long as it does; the
      // record below copies them. "@as" gives a reference of its own, released below. The hints
      // and the timeout are skipped by passing null.
      g_variant_get(parameters, "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions,
                    nullptr, nullptr);
      std::vector<std::string> offered;
      gsize count = 0;
      const gchar** strings = g_variant_get_strv(actions, &count);
      offered.assign(strings, strings + count);
      // Only the array is freed: the strings in it still belong to actions, which is why they are
      // copied first.
      g_free(static_cast<gpointer>(strings));
      g_variant_unref(actions);
      std::uint32_t id = 0;
      {
        std::lock_guard lock(self->mutex);
        // With nextId at 1, a new notification gets 1; one that replaces 1 gets 1 again and leaves
        // nextId at 2 for the next new one.
        id = replaces != 0 ? replaces : self->nextId++;
        self->notes.push_back({app, replaces, icon, summary, body, id, std::move(offered)});
      }
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
    } else {
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  }
};

FakeNotificationServer::FakeNotificationServer(const std::string& busAddress,
                                               std::vector<std::string> capabilities)
    : impl_(std::make_unique<Impl>()) {
  // Both are set before the thread starts, so the serving thread can read them without the lock.
  impl_->address = busAddress;
  impl_->capabilities = std::move(capabilities);
  impl_->thread = std::thread([impl = impl_.get()] { impl->serve(); });
  std::unique_lock lock(impl_->mutex);
  impl_->ready.wait(lock, [this] { return impl_->started; });
  if (!impl_->failure.empty()) {
    const std::string failure = impl_->failure;
    // The lock has to go before the join: serve() may take the same mutex while it closes its
    // connection, and would wait for it forever.
    lock.unlock();
    impl_->thread.join();
    throw std::runtime_error("fake notification server: " + failure);
  }
}

FakeNotificationServer::~FakeNotificationServer() {
  g_main_loop_quit(impl_->loop);
  impl_->thread.join();
  g_main_loop_unref(impl_->loop);
  g_main_context_unref(impl_->context);
}

std::vector<ReceivedNotification> FakeNotificationServer::received() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->notes;
}

void FakeNotificationServer::invokeAction(std::uint32_t id, const std::string& key) const {
  std::lock_guard lock(impl_->mutex);
  if (impl_->bus == nullptr) {
    throw std::runtime_error("fake notification server: not on the bus");
  }
  GError* error = nullptr;
  if (!g_dbus_connection_emit_signal(impl_->bus, nullptr, "/org/freedesktop/Notifications",
                                     "org.freedesktop.Notifications", "ActionInvoked",
                                     g_variant_new("(us)", id, key.c_str()), &error)) {
    const std::string failure = error->message;
    g_error_free(error);
    throw std::runtime_error("fake notification server: " + failure);
  }
  // Emitting only queues the signal; the flush waits until it has been written out to the bus.
  g_dbus_connection_flush_sync(impl_->bus, nullptr, nullptr);
}

}  // namespace gbx::test
