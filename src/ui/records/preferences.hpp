#pragma once
// The user's five choices and the keys they are stored under in preferences.json.
#include <string_view>

namespace gbx::ui {

struct Preferences {
  bool notificationsEnabled = false;
  bool watcherAutostart = false;
  bool hideToTrayOnClose = true;
  bool autoSyncNewScreenshots = true;
  bool reviewBacklogOnLaunch = true;

  bool operator==(const Preferences&) const = default;
};

namespace preference_keys {
inline constexpr std::string_view notificationsEnabled = "notificationsEnabled";
inline constexpr std::string_view watcherAutostart = "watcherAutostart";
inline constexpr std::string_view hideToTrayOnClose = "hideToTrayOnClose";
inline constexpr std::string_view autoSyncNewScreenshots = "autoSyncNewScreenshots";
inline constexpr std::string_view reviewBacklogOnLaunch = "reviewBacklogOnLaunch";
}  // namespace preference_keys

}  // namespace gbx::ui
