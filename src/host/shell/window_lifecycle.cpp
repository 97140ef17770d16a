/*
 * Carries out the window side of hiding to the tray. A close request reaches onDeleteEvent, which
 * reads the shared flag, asks about the tray host and then lets the close proceed, hides the
 * window or minimises it; show_main_window and minimise_hidden_window bring a hidden window back.
 * The minimum size is worked out in physical pixels from the monitor and converted to logical
 * units for GTK.
 */
#include "host/shell/window_lifecycle.hpp"

#include <cmath>
#include <memory>

#include "host/shell/close_policy.hpp"

namespace gbx::host {
namespace {

// Owned by the signal connection, which frees it when the handler is disconnected, at the latest
// with the window.
struct CloseHandler {
  core::SharedGuarded<bool> hideToTrayOnClose;
  std::function<bool()> trayHostPresent;
  const core::UnhandledErrors* errors;
};

// "delete-event" is the window's close request; every other event passes untouched.
gboolean onDeleteEvent(GtkWidget* widget, GdkEvent* /*event*/, gpointer data) {
  auto* handler = static_cast<CloseHandler*>(data);
  // A broken lock counts as true, and so does a decision that could not be made.
  const CloseAction action = core::guarded(*handler->errors, CloseAction::HideToTray, [handler] {
    const bool hide = should_hide_on_close(*handler->hideToTrayOnClose);
    // The tray host is asked about only when hide is true; otherwise the && skips the call.
    return decide_close(hide, hide && handler->trayHostPresent());
  });
  switch (action) {
    case CloseAction::Close:
      return FALSE;  // the close proceeds and the window is destroyed
    case CloseAction::HideToTray:
      // Returning TRUE stops GTK's default handling, which would destroy the window.
      gtk_widget_hide(widget);
      return TRUE;
    case CloseAction::Minimise:
      gtk_window_iconify(GTK_WINDOW(widget));
      return TRUE;
  }
  // Reached only by a value outside the enumerators; the window is kept.
  return TRUE;
}

// Rounds up so that the limit never falls below the physical minimum: 721 pixels at scale 2 give
// 361 units, which is 722 pixels.
int toLogical(std::uint32_t physical, int scale) {
  return static_cast<int>(std::ceil(static_cast<double>(physical) / std::max(scale, 1)));
}

}  // namespace

void show_main_window(GtkWindow* window) {
  if (window == nullptr) {
    return;
  }
  gtk_widget_show(GTK_WIDGET(window));
  gtk_window_present(window);
}

std::optional<PixelSize> monitor_size_of(GtkWindow* window) {
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
  // A window that is not realized has no GdkWindow yet, so its monitor cannot be told.
  if (surface == nullptr) {
    return std::nullopt;
  }
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(surface), surface);
  if (monitor == nullptr) {
    return std::nullopt;
  }
  GdkRectangle area{};
  gdk_monitor_get_geometry(monitor, &area);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  if (area.width <= 0 || area.height <= 0 || scale <= 0) {
    return std::nullopt;
  }
  // GDK gives the geometry in logical units: 1920 x 1080 at scale 2 is 3840 x 2160 physical.
  return PixelSize{static_cast<std::uint32_t>(area.width) * static_cast<std::uint32_t>(scale),
                   static_cast<std::uint32_t>(area.height) * static_cast<std::uint32_t>(scale)};
}

bool apply_minimum_size_rule(GtkWindow* window) {
  const auto monitor = monitor_size_of(window);
  if (!monitor) {
    return false;
  }
  const PixelSize minimum = minimum_window_size(*monitor);
  // GTK takes logical units; the rule is in physical pixels.
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
  GdkGeometry hints{};
  hints.min_width = toLogical(minimum.width, scale);
  hints.min_height = toLogical(minimum.height, scale);
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  return true;
}

void minimise_hidden_window(GtkWindow* window) {
  if (window == nullptr || gtk_widget_get_visible(GTK_WIDGET(window))) {
    return;
  }
  // Asked before the window is shown, the window manager maps it minimised.
  gtk_window_iconify(window);
  gtk_widget_show(GTK_WIDGET(window));
}

void install_close_handler(GtkWindow* window, core::SharedGuarded<bool> hideToTrayOnClose,
                           std::function<bool()> trayHostPresent, const core::UnhandledErrors& errors) {
  auto handler = std::make_unique<CloseHandler>(
      CloseHandler{std::move(hideToTrayOnClose), std::move(trayHostPresent), &errors});
  // release() hands the handler to GLib; the lambda takes it back into a unique_ptr, whose end
  // deletes it.
  g_signal_connect_data(
      window, "delete-event", G_CALLBACK(onDeleteEvent), handler.release(),
      [](gpointer data, GClosure*) { std::unique_ptr<CloseHandler>(static_cast<CloseHandler*>(data)); },
      GConnectFlags{});
}

}  // namespace gbx::host
