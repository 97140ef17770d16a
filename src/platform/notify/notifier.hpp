#pragma once
// The desktop-notification facility the UI layer uses: whether notifications may
// be shown, asking for that, and showing one. Nothing here ever throws.
#include <expected>
#include <string>
#include <string_view>

#include "core/task.hpp"

namespace gbx::platform {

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
  // Gives the reason when it could not be shown.
  virtual core::Task<std::expected<void, std::string>> show(std::string title, std::string body) = 0;
};

}  // namespace gbx::platform
