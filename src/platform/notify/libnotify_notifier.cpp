/*
 * Shows the program's one desktop notification through libnotify and reports which action the user
 * chose. The coroutines pass their libnotify work to core::runOnWorker and await its result, while
 * the state that work uses lives in one Libnotify object. The library starts on first use, not at
 * construction. A choice travels the other way: libnotify calls onChosen, which posts the handler
 * to the event loop.
 */
#include "platform/notify/libnotify_notifier.hpp"

#include <libnotify/notify.h>

#include <string_view>

namespace gbx::platform {
namespace {

// The action keys the notification server sends back; "default" is a click on
// the notification itself.
constexpr const char* kDefaultKey = "default";
constexpr const char* kOpenWindowKey = "open-window";
constexpr const char* kShowDetailsKey = "show-details";
// What a click on the notification does, kept on the notification itself.
constexpr const char* kDefaultActionData = "gbx-default-action";

// Null means the action gets no button of its own; offer then leaves only the click on the
// notification.
const char* buttonKey(NotificationAction action) {
  switch (action) {
    case NotificationAction::OpenWindow:
      return kOpenWindowKey;
    case NotificationAction::ShowDetails:
      return kShowDetailsKey;
    case NotificationAction::None:
      break;
  }
  return nullptr;
}

const char* buttonLabel(NotificationAction action) {
  return action == NotificationAction::ShowDetails ? "Show details" : "Open Glimmerbox";
}

}  // namespace

struct LibnotifyNotifier::Libnotify {
  core::EventLoop* loop = nullptr;
  std::string appName;
  std::string icon;
  // Set before the first notification; read where libnotify reports a choice.
  ActionHandler onAction;
  // The one notification the program shows; updating and showing it again
  // replaces it on the desktop instead of adding another.
  NotifyNotification* current = nullptr;

  // The notification is released before the library is shut down, and both steps are skipped if
  // nothing was ever started.
  ~Libnotify() {
    if (current != nullptr) {
      g_object_unref(current);
    }
    if (notify_is_initted()) {
      notify_uninit();
    }
  }

  // Cheap to repeat: a running library is left alone, and a failed start is tried again on the
  // next call.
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
    // The strings belong to the caller. Starting them at null keeps g_free harmless when the
    // server gives no answer.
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

  static bool serverShowsActions() {
    // The list and its strings are both ours to free. An empty list simply means no actions.
    GList* caps = notify_get_server_caps();
    bool actions = false;
    for (GList* cap = caps; cap != nullptr; cap = cap->next) {
      actions = actions || std::string_view(static_cast<const char*>(cap->data)) == "actions";
    }
    g_list_free_full(caps, g_free);
    return actions;
  }

  // Runs where libnotify hears the server: hands the choice to the caller's loop.
  static void onChosen(NotifyNotification* notification, char* key, gpointer data) {
    auto* self = static_cast<Libnotify*>(data);
    const std::string_view chosen = key != nullptr ? key : "";
    // Any key other than the two checked below opens the window.
    NotificationAction action = NotificationAction::OpenWindow;
    if (chosen == kShowDetailsKey) {
      action = NotificationAction::ShowDetails;
    }
    if (chosen == kDefaultKey) {
      action = static_cast<NotificationAction>(
          GPOINTER_TO_INT(g_object_get_data(G_OBJECT(notification), kDefaultActionData)));
    }
    if (self->onAction) {
      // The handler is copied into the posted call, so that call needs nothing from this object
      // when it runs.
      self->loop->post([handler = self->onAction, action] { handler(action); });
    }
  }

  void offer(NotificationAction action) {
    // The notification object is reused, so buttons from the previous showing must go first, even
    // when the server shows no actions.
    notify_notification_clear_actions(current);
    if (!serverShowsActions()) {
      return;
    }
    // With None, a click opens the window and there is no button. With ShowDetails, that value is
    // stored for the click and a "Show details" button is added too, so both lead to the same
    // action.
    const NotificationAction onClick =
        action == NotificationAction::None ? NotificationAction::OpenWindow : action;
    g_object_set_data(G_OBJECT(current), kDefaultActionData, GINT_TO_POINTER(static_cast<int>(onClick)));
    notify_notification_add_action(current, kDefaultKey, buttonLabel(onClick), &Libnotify::onChosen, this,
                                   nullptr);
    if (const char* key = buttonKey(action)) {
      notify_notification_add_action(current, key, buttonLabel(action), &Libnotify::onChosen, this, nullptr);
    }
  }

  std::expected<void, std::string> show(const std::string& title, const std::string& body,
                                        NotificationAction action) {
    if (auto started = init(); !started) {
      return started;
    }
    if (current == nullptr) {
      current = notify_notification_new(title.c_str(), body.c_str(), icon.c_str());
    } else {
      notify_notification_update(current, title.c_str(), body.c_str(), icon.c_str());
    }
    // Actions must be in place before the notification is shown, as they are sent along with it.
    offer(action);
    GError* error = nullptr;
    if (!notify_notification_show(current, &error)) {
      // The message is copied here because g_clear_error frees it.
      std::string reason = error != nullptr ? error->message : "the notification server did not answer";
      g_clear_error(&error);
      return std::unexpected(std::move(reason));
    }
    return {};
  }
};

// Only the loop's address is kept, so the loop must outlive the notifier.
LibnotifyNotifier::LibnotifyNotifier(core::EventLoop& loop, std::string appName, std::string icon)
    : loop_(loop), libnotify_(std::make_unique<Libnotify>()) {
  libnotify_->loop = &loop;
  libnotify_->appName = std::move(appName);
  libnotify_->icon = std::move(icon);
}

// Defined here because unique_ptr needs the complete Libnotify type to destroy it.
LibnotifyNotifier::~LibnotifyNotifier() = default;

// Replaces any earlier handler; with an empty one, choices are dropped.
void LibnotifyNotifier::onAction(ActionHandler handler) {
  libnotify_->onAction = std::move(handler);
}

core::Task<bool> LibnotifyNotifier::isPermissionGranted() {
  Libnotify& libnotify = *libnotify_;
  co_return co_await core::runOnWorker(thread_, loop_, [&libnotify] { return libnotify.serverAnswers(); });
}

// Nobody is prompted: the answer is granted if the server responds and denied otherwise.
core::Task<std::string> LibnotifyNotifier::requestPermission() {
  const bool granted = co_await isPermissionGranted();
  co_return std::string(granted ? notification_permission::granted : notification_permission::denied);
}

core::Task<std::expected<void, std::string>> LibnotifyNotifier::show(std::string title, std::string body,
                                                                     NotificationAction action) {
  Libnotify& libnotify = *libnotify_;
  // Title and body can be captured by reference because they live in this coroutine's frame, which
  // stays suspended until the work is done.
  co_return co_await core::runOnWorker(
      thread_, loop_, [&libnotify, &title, &body, action] { return libnotify.show(title, body, action); });
}

}  // namespace gbx::platform
