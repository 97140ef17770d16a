#include "host/shell/window_visibility.hpp"

#include <initializer_list>

namespace gbx::host {

WindowVisibilityWatch::WindowVisibilityWatch(GtkWindow* window, ChangeHandler onChange,
                                             const core::UnhandledErrors& errors)
    : window_(window), onChange_(std::move(onChange)), errors_(errors) {
  // The toolkit reports showing, hiding, minimising and restoring as changes of
  // the window's state, each after the display server has carried it out.
  stateSignal_ = g_signal_connect(window, "window-state-event", G_CALLBACK(onStateEvent), this);
  destroySignal_ = g_signal_connect(window, "destroy", G_CALLBACK(onDestroy), this);
}

WindowVisibilityWatch::~WindowVisibilityWatch() {
  // A destroyed window has already dropped its handlers.
  for (const gulong signal : {stateSignal_, destroySignal_}) {
    if (g_signal_handler_is_connected(window_, signal)) {
      g_signal_handler_disconnect(window_, signal);
    }
  }
}

gboolean WindowVisibilityWatch::onStateEvent(GtkWidget* /*widget*/, GdkEventWindowState* event,
                                             gpointer self) {
  static_cast<WindowVisibilityWatch*>(self)->update(shown_to_user(event->new_window_state));
  return FALSE;  // the window's own handling goes on
}

void WindowVisibilityWatch::onDestroy(GtkWidget* /*widget*/, gpointer self) {
  static_cast<WindowVisibilityWatch*>(self)->update(false);
}

void WindowVisibilityWatch::update(bool visible) {
  if (visible == visible_) {
    return;
  }
  visible_ = visible;
  if (onChange_) {
    core::guarded(errors_, [&] { onChange_(visible); });
  }
}

}  // namespace gbx::host
