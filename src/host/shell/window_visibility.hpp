#pragma once
// Whether a top-level window can be seen by the user: shown (mapped) and not
// minimised. Hiding to the tray, minimising and closing all count as not seen.
#include <gtk/gtk.h>

#include <functional>

#include "core/unhandled_errors.hpp"

namespace gbx::host {

// Seen in this window state: neither withdrawn (hidden or never shown) nor iconified.
[[nodiscard]] constexpr bool shown_to_user(GdkWindowState state) {
  return (state & (GDK_WINDOW_STATE_WITHDRAWN | GDK_WINDOW_STATE_ICONIFIED)) == 0;
}

// Follows one window from its creation on and calls onChange on the main loop
// each time it becomes seen or stops being seen (its first showing included).
class WindowVisibilityWatch {
 public:
  using ChangeHandler = std::function<void(bool visible)>;
  // window and errors (where what escapes onChange goes) must outlive this
  // object (the caller holds a reference to the window).
  WindowVisibilityWatch(GtkWindow* window, ChangeHandler onChange, const core::UnhandledErrors& errors);
  ~WindowVisibilityWatch();
  WindowVisibilityWatch(const WindowVisibilityWatch&) = delete;
  WindowVisibilityWatch& operator=(const WindowVisibilityWatch&) = delete;

  [[nodiscard]] bool visible() const { return visible_; }

 private:
  static gboolean onStateEvent(GtkWidget* widget, GdkEventWindowState* event, gpointer self);
  static void onDestroy(GtkWidget* widget, gpointer self);
  void update(bool visible);

  GtkWindow* window_;
  ChangeHandler onChange_;
  const core::UnhandledErrors& errors_;
  bool visible_ = false;
  gulong stateSignal_ = 0;
  gulong destroySignal_ = 0;
};

}  // namespace gbx::host
