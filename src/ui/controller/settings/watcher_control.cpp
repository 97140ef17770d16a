/*
 * Passes button clicks to the host as start and stop commands and keeps the outcome in
 * watcherRunning, which decides what the next click does, so after a failure the same click tries
 * the same command again.
 */
#include "ui/controller/settings/watcher_control.hpp"

namespace gbx::ui {

WatcherControl::WatcherControl(ControllerContext& ctx, MessageRouter& router) : ctx_(ctx) {
  router.onClick("watcher-btn", [this] {
    if (ctx_.state().watcherRunning) {
      stopWatcher();
    } else {
      startWatcher();
    }
  });
  // The dashboard's offer while signed in and not watching.
  router.onClick("watcher-start-btn", [this] {
    // Unlike the toggle above, this button must not stop a running watcher, so such a click does
    // nothing.
    if (!ctx_.state().watcherRunning) {
      startWatcher();
    }
  });
}

void WatcherControl::startWatcher() {
  if (auto started = ctx_.host.startScreenshotWatcher(); !started) {
    ctx_.report("watcher_start_failed", started.error());
    return;
  }
  ctx_.setState([](AppState& s) { s.watcherRunning = true; });
}

void WatcherControl::stopWatcher() {
  if (auto stopped = ctx_.host.stopScreenshotWatcher(); !stopped) {
    ctx_.report("watcher_stop_failed", stopped.error());
    return;
  }
  ctx_.setState([](AppState& s) { s.watcherRunning = false; });
}

}  // namespace gbx::ui
