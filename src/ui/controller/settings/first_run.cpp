/*
 * Acts on a sign-in notice in a fixed order: it checks whether preferences exist, updates the page
 * state, starts the watcher if needed, and last saves the setting.
 */
#include "ui/controller/settings/first_run.hpp"

#include <glib.h>

#include "ui/controller/text/watch_notice.hpp"

namespace gbx::ui {

FirstRun::FirstRun(ControllerContext& ctx, MessageRouter& router, WatcherControl& watcher)
    : ctx_(ctx), watcher_(watcher) {
  router.onClick("watch-notice-dismiss",
                 [this] { ctx_.setState([](AppState& s) { s.watchNotice.clear(); }); });
}

core::Task<void> FirstRun::signedIn() {
  // Set before the wait: one sign-in can arrive twice (the session's notice and the callback).
  if (looked_) {
    co_return;
  }
  looked_ = true;
  if (!co_await ctx_.preferences.nothingSaved()) {
    co_return;
  }
  const char* home = g_get_home_dir();
  const std::string notice = watchNoticeText(ctx_.state().screenshotDirs, home != nullptr ? home : "");
  ctx_.setState([&notice](AppState& s) {
    s.watcherAutostart = true;
    s.watchNotice = notice;
  });
  // startWatcher() itself does not look at watcherRunning, so a watcher that already runs is left
  // alone here.
  if (!ctx_.state().watcherRunning) {
    watcher_.startWatcher();
  }
  co_await ctx_.preferences.saveWatcherAutostart(true);
}

}  // namespace gbx::ui
