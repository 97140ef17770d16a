#pragma once
// Notifier on libnotify (the freedesktop notification service on the session
// bus). Every libnotify call runs on a thread of its own, because each is a
// blocking D-Bus round trip; the caller resumes on its loop.
//
// Permission: there is no prompt on this desktop. It is "granted" when a
// notification server answers on the session bus, "denied" otherwise.
//
// Actions: where the server lists "actions" among its capabilities, each
// notification carries its action's button and answers a click on itself.
// libnotify hears the user's choice on the GLib main context (the program's
// main loop); the handler runs on the caller's loop.
#include <functional>
#include <memory>
#include <string>

#include "core/event_loop.hpp"
#include "core/worker_pool.hpp"
#include "platform/notify/notifier.hpp"

namespace gbx::platform {

class LibnotifyNotifier final : public Notifier {
 public:
  using ActionHandler = std::function<void(NotificationAction)>;

  // appName names the program to the notification server; icon is an icon name
  // or the absolute path of an image file.
  LibnotifyNotifier(core::EventLoop& loop, std::string appName, std::string icon);
  ~LibnotifyNotifier() override;
  LibnotifyNotifier(const LibnotifyNotifier&) = delete;
  LibnotifyNotifier& operator=(const LibnotifyNotifier&) = delete;

  core::Task<bool> isPermissionGranted() override;
  core::Task<std::string> requestPermission() override;
  core::Task<std::expected<void, std::string>> show(std::string title, std::string body,
                                                    NotificationAction action) override;

  // What runs when the user picks a notification's action or clicks the
  // notification (never with None). Set it before the first show().
  void onAction(ActionHandler handler);

 private:
  struct Libnotify;  // touched on the notification thread only, but for the action handler

  core::EventLoop& loop_;
  std::unique_ptr<Libnotify> libnotify_;
  core::WorkerPool thread_{1};  // declared last: joined first, while libnotify_ still exists
};

}  // namespace gbx::platform
