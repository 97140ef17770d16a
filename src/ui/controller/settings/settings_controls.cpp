/*
 * Connects the page's buttons and switches to state changes, host commands and saved preferences.
 * The switch handlers are coroutines started through ctx_, so one may still be waiting when the
 * next flip arrives. Four of them set the state before their first wait, while turning
 * notifications on waits for the permission answer and sets the state from that.
 */
#include "ui/controller/settings/settings_controls.hpp"

#include <stdexcept>

namespace gbx::ui {

SettingsControls::SettingsControls(ControllerContext& ctx, MessageRouter& router) : ctx_(ctx) {
  router.onClick("nav-dashboard-btn",
                 [this] { ctx_.setState([](AppState& s) { s.activeView = View::Dashboard; }); });
  router.onClick("nav-history-btn",
                 [this] { ctx_.setState([](AppState& s) { s.activeView = View::History; }); });
  router.onClick("nav-settings-btn",
                 [this] { ctx_.setState([](AppState& s) { s.activeView = View::Settings; }); });
  router.onChange("notifications-toggle", [this](bool on) { ctx_.start(setNotifications(on)); });
  router.onChange("watcher-autostart-toggle", [this](bool on) { ctx_.start(setWatcherAutostart(on)); });
  router.onChange("hide-to-tray-toggle", [this](bool on) { ctx_.start(setHideToTrayOnClose(on)); });
  router.onChange("auto-sync-toggle", [this](bool on) { ctx_.start(setAutoSync(on)); });
  router.onChange("review-backlog-toggle", [this](bool on) { ctx_.start(setReviewBacklog(on)); });
  router.onClick("website-btn", [this] { fireAndForget(ctx_.host.openWebsite()); });
  router.onClick("quit-btn", [this] { fireAndForget(ctx_.host.quitApp()); });
}

// The result is already known when this is called. A failure is wrapped as an exception_ptr, the
// form a thrown error would have, and goes to the handler if one is set.
void SettingsControls::fireAndForget(HostResult<void> result) const {
  if (!result && ctx_.unhandledError) {
    ctx_.unhandledError(std::make_exception_ptr(std::runtime_error(result.error())));
  }
}

core::Task<void> SettingsControls::setNotifications(bool on) {
  // Turning off counts too. If "on" takes 1 and "off" takes 2 during the wait, "off" saves false,
  // and the older call then finds 1 != 2 and returns without touching state or preferences.
  const std::uint64_t change = ++notificationChanges_;
  bool enabled = false;
  if (on) {
    enabled = co_await ctx_.notifier.isPermissionGranted();
    // The number is compared here as well, so that no permission is requested for a flip already
    // overtaken.
    if (!enabled && change == notificationChanges_) {
      enabled = co_await ctx_.notifier.requestPermission() == platform::notification_permission::granted;
    }
    if (change != notificationChanges_) {
      co_return;  // the user has flipped the switch again meanwhile
    }
  }
  // Also puts the switch back when permission was refused. The notifier refuses
  // only when no notification service answers on the session bus, and then the
  // switch says why instead of snapping back without a word.
  ctx_.setState([on, enabled](AppState& s) {
    s.notificationsEnabled = enabled;
    s.notificationServiceMissing = on && !enabled;
  });
  // Saves the outcome and not the wish: a refused permission stores false.
  co_await ctx_.preferences.saveNotificationsEnabled(enabled);
}

core::Task<void> SettingsControls::setWatcherAutostart(bool on) {
  ctx_.setState([on](AppState& s) { s.watcherAutostart = on; });
  co_await ctx_.preferences.saveWatcherAutostart(on);
}

core::Task<void> SettingsControls::setHideToTrayOnClose(bool on) {
  ctx_.setState([on](AppState& s) { s.hideToTrayOnClose = on; });
  // Thrown before the save, so a setting the host did not accept is not stored.
  if (auto sent = ctx_.host.setHideToTrayOnClose(on); !sent) {
    throw std::runtime_error(sent.error());
  }
  co_await ctx_.preferences.saveHideToTrayOnClose(on);
}

core::Task<void> SettingsControls::setAutoSync(bool on) {
  ctx_.setState([on](AppState& s) { s.autoSyncNewScreenshots = on; });
  co_await ctx_.preferences.saveAutoSyncNewScreenshots(on);
}

core::Task<void> SettingsControls::setReviewBacklog(bool on) {
  ctx_.setState([on](AppState& s) { s.reviewBacklogOnLaunch = on; });
  co_await ctx_.preferences.saveReviewBacklogOnLaunch(on);
}

}  // namespace gbx::ui
