#pragma once
// The desktop-notification facility the UI layer uses: whether notifications may
// be shown, asking for that, and showing one. Nothing here ever throws.
#include <expected>
#include <string>
#include <string_view>

#include "core/task.hpp"

namespace gbx::platform {

// What a notification offers the user, where the notification server shows
// actions: a button, and the same on a click on the notification itself.
enum class NotificationAction {
  None,         // a click on the notification shows the window; no button
  OpenWindow,   // "Open Glimmerbox": shows the window
  ShowDetails,  // "Show details": shows the window on the dashboard
};

namespace notification_permission {
inline constexpr std::string_view granted = "granted";
inline constexpr std::string_view denied = "denied";
inline constexpr std::string_view undecided = "default";
}  // namespace notification_permission

class Notifier {
 public:
  virtual ~Notifier() = default;

  // True when notifications can be shown now.
  virtual core::Task<bool> isPermissionGranted() = 0;
  // Asks for permission; gives "granted", "denied" or "default" (not decided).
  virtual core::Task<std::string> requestPermission() = 0;
  // Shows a notification with the program's icon. Each one replaces the one the
  // program showed before it, so a burst of them never piles up on the desktop.
  // Gives the reason when it could not be shown. The action is offered only
  // where the notification server shows actions; elsewhere the text is all.
  virtual core::Task<std::expected<void, std::string>> show(std::string title, std::string body,
                                                            NotificationAction action) = 0;
};

}  // namespace gbx::platform
