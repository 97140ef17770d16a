#pragma once
// The user's five choices and the keys they are stored under in preferences.json.
#include <cstdint>
#include <optional>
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

// Uploads paused by the user: until a time (ms since the Unix epoch), or until
// resumed when until is empty.
struct UploadPauseRecord {
  std::optional<std::int64_t> until;

  bool operator==(const UploadPauseRecord&) const = default;
};

namespace preference_keys {
inline constexpr std::string_view notificationsEnabled = "notificationsEnabled";
inline constexpr std::string_view watcherAutostart = "watcherAutostart";
inline constexpr std::string_view hideToTrayOnClose = "hideToTrayOnClose";
inline constexpr std::string_view autoSyncNewScreenshots = "autoSyncNewScreenshots";
inline constexpr std::string_view reviewBacklogOnLaunch = "reviewBacklogOnLaunch";
// A number (the pause's end), true (until resumed), or absent or false: not paused.
inline constexpr std::string_view uploadsPausedUntil = "uploadsPausedUntil";
}  // namespace preference_keys

}  // namespace gbx::ui
