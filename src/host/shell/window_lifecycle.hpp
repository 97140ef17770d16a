#pragma once
// Window operations of the tray and close handling: bringing the main window
// back, its minimum size at startup, and turning a close request into hiding
// (or minimising, while no tray host shows the tray icon).
#include <gtk/gtk.h>

#include <functional>
#include <optional>

#include "core/guarded.hpp"
#include "core/unhandled_errors.hpp"
#include "host/shell/minimum_size.hpp"

namespace gbx::host {

// Shows the window and gives it the keyboard focus; its size, position and
// minimised or maximised state are left as they are. Nothing when window is null.
// (Platforms with a Dock also show the Dock icon first; Linux has none.)
void show_main_window(GtkWindow* window);

// The physical size of the monitor the window is on, if it can be told.
[[nodiscard]] std::optional<PixelSize> monitor_size_of(GtkWindow* window);

// Applies minimum_window_size() for the window's monitor. Gives false (and
// changes nothing) when the window is not on a monitor yet.
bool apply_minimum_size_rule(GtkWindow* window);

// Installs the close handler: while the flag reads true (or its lock is broken)
// a close request hides the window instead, or minimises it while
// trayHostPresent() says no tray host would show the icon (decide_close). The
// handler keeps its own handle to the flag and its own copy of trayHostPresent.
// Should deciding fail (an exception, reported to errors, which must outlive the
// window), the window is hidden as when the flag is true.
void install_close_handler(GtkWindow* window, core::SharedGuarded<bool> hideToTrayOnClose,
                           std::function<bool()> trayHostPresent, const core::UnhandledErrors& errors);

// A window hidden to the tray is shown again minimised, so that it stays
// reachable from the task bar once the tray icon has nowhere to show.
// Nothing when the window is null or not hidden.
void minimise_hidden_window(GtkWindow* window);

}  // namespace gbx::host
