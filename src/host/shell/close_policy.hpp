#pragma once
// What a close request on the main window does: close it, hide it to the tray,
// or, when no tray host would show the tray icon, minimise it so that it stays
// reachable from the task bar.
#include "core/guarded.hpp"

namespace gbx::host {

// Reads the flag once under its lock. A broken lock counts as true: a close
// request must never be lost to a poisoned flag, and hiding loses nothing.
[[nodiscard]] bool should_hide_on_close(core::Guarded<bool>& hideToTrayOnClose);

enum class CloseAction {
  Close,       // the window is destroyed and, with no window left, the program ends
  HideToTray,  // the window is hidden; the tray icon brings it back
  Minimise,    // the window is iconified; the task bar or overview brings it back
};

// hideOnClose is the flag as should_hide_on_close reads it; trayHostPresent
// says whether a tray host shows the tray icon right now.
[[nodiscard]] CloseAction decide_close(bool hideOnClose, bool trayHostPresent);

}  // namespace gbx::host
