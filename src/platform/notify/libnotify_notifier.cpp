#include "platform/notify/libnotify_notifier.hpp"

#include <libnotify/notify.h>

namespace gbx::platform {

struct LibnotifyNotifier::Libnotify {
  std::string appName;
  std::string icon;
  // The one notification the program shows; updating and showing it again
  // replaces it on the desktop instead of adding another.
  NotifyNotification* current = nullptr;

  ~Libnotify() {
    if (current != nullptr) {
      g_object_unref(current);
    }
    if (notify_is_initted()) {
      notify_uninit();
    }
  }

  [[nodiscard]] std::expected<void, std::string> init() const {
    if (!notify_is_initted() && !notify_init(appName.c_str())) {
      return std::unexpected("the notification library could not start");
    }
    return {};
  }

  // A server that answers its information request is there to show notifications.
  bool serverAnswers() {
    if (!init()) {
      return false;
    }
    char* name = nullptr;
    char* vendor = nullptr;
    char* version = nullptr;
    char* specVersion = nullptr;
    const bool answered = notify_get_server_info(&name, &vendor, &version, &specVersion);
    g_free(name);
    g_free(vendor);
    g_free(version);
    g_free(specVersion);
    return answered;
  }

  std::expected<void, std::string> show(const std::string& title, const std::string& body) {
    if (auto started = init(); !started) {
      return started;
    }
    if (current == nullptr) {
      current = notify_notification_new(title.c_str(), body.c_str(), icon.c_str());
    } else {
      notify_notification_update(current, title.c_str(), body.c_str(), icon.c_str());
    }
    GError* error = nullptr;
    if (!notify_notification_show(current, &error)) {
      std::string reason = error != nullptr ? error->message : "the notification server did not answer";
      g_clear_error(&error);
      return std::unexpected(std::move(reason));
    }
    return {};
  }
};

LibnotifyNotifier::LibnotifyNotifier(core::EventLoop& loop, std::string appName, std::string icon)
    : loop_(loop), libnotify_(std::make_unique<Libnotify>()) {
  libnotify_->appName = std::move(appName);
  libnotify_->icon = std::move(icon);
}

LibnotifyNotifier::~LibnotifyNotifier() = default;

core::Task<bool> LibnotifyNotifier::isPermissionGranted() {
  Libnotify& libnotify = *libnotify_;
  co_return co_await core::runOnWorker(thread_, loop_, [&libnotify] { return libnotify.serverAnswers(); });
}

core::Task<std::string> LibnotifyNotifier::requestPermission() {
  const bool granted = co_await isPermissionGranted();
  co_return std::string(granted ? notification_permission::granted : notification_permission::denied);
}

core::Task<std::expected<void, std::string>> LibnotifyNotifier::show(std::string title, std::string body) {
  Libnotify& libnotify = *libnotify_;
  co_return co_await core::runOnWorker(thread_, loop_,
                                       [&libnotify, &title, &body] { return libnotify.show(title, body); });
}

}  // namespace gbx::platform
