#pragma once
// What one run of the upload routine came to, and who asked for it.
#include <string_view>

namespace gbx::ui {

namespace upload_source {
inline constexpr std::string_view watcher = "watcher";
inline constexpr std::string_view backlog = "backlog";
// A screenshot that waited (offline, held by the plan, or paused) sent again by the program.
inline constexpr std::string_view retry = "retry";
}  // namespace upload_source

enum class UploadOutcome {
  Uploaded,
  Failed,
  Waiting,    // failed for now (no network, the service busy); it will be sent again by itself
  Blocked,    // the subscription does not allow uploads; nothing was sent
  InFlight,   // an upload of the same file is already running
  Processed,  // the history records the file as uploaded or removed; nothing was sent
};

}  // namespace gbx::ui
