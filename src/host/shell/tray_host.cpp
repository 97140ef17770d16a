/*
 * Turns a change of tray host presence into a line for the user, or none; the views point to
 * string literals and stay valid.
 */
#include "host/shell/tray_host.hpp"

namespace gbx::host {

std::optional<std::string_view> tray_host_change_line(TrayHostPresence before, TrayHostPresence after) {
  using enum TrayHostPresence;
  if (before == after || after == Unknown) {
    return std::nullopt;
  }
  if (after == Present) {
    if (before == Unknown) {
      return std::nullopt;
    }
    return "glimmerbox-desktop: a system tray is now available; closing the window hides it to the tray "
           "again";
  }
  // Here after is Absent, and before can only be Unknown or Present.
  if (before == Unknown) {
    return "glimmerbox-desktop: running without a system tray; closing the window minimises it instead of "
           "hiding it to the tray";
  }
  return "glimmerbox-desktop: the system tray has gone; closing the window minimises it instead of hiding "
         "it to the tray";
}

}  // namespace gbx::host
