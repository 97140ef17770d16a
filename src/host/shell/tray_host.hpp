#pragma once
// Whether a tray host (a StatusNotifierItem host, such as a panel) is there to
// show the tray icon, and the line the program writes when that changes.
#include <optional>
#include <string_view>

namespace gbx::host {

enum class TrayHostPresence {
  Unknown,  // not found out yet (the first answer from the session bus is pending)
  Absent,
  Present,
};

// Until it is known, the program acts as if there were none: a window minimised
// by mistake is still on the task bar, a window hidden by mistake is lost.
[[nodiscard]] constexpr bool tray_host_present(TrayHostPresence presence) {
  return presence == TrayHostPresence::Present;
}

// The line for standard error when the presence goes from before to after:
// once when the program finds itself without a tray host, and whenever a host
// appears or goes later. Nothing for a tray host found at start.
[[nodiscard]] std::optional<std::string_view> tray_host_change_line(TrayHostPresence before,
                                                                    TrayHostPresence after);

}  // namespace gbx::host
