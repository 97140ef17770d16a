// Render rows of the sidebar and of the panels' fixed elements.
#include "ui/controller/view/element.hpp"
#include "ui/controller/view/render_rows.hpp"

namespace gbx::ui {

void renderSidebarRows(const AppState& state, PatchWriter& out) {
  // Being signed in does not guarantee a label, so the line needs both to show. Without a label
  // the text is cleared as well, which leaves no old name in the hidden element.
  const bool hasLabel = !state.signedInUserLabel.empty();
  out.text("signed-in-as", hasLabel ? "Signed in as " + state.signedInUserLabel : std::string());
  out.hidden("signed-in-as", !(state.isAuthenticated && hasLabel));

  out.classOn("watcher-card", "card--active", state.watcherRunning);
  if (state.watcherRunning) {
    // children() and text() record under one key per element, so each switch between "Active" and
    // "Stopped" is noticed and replaces what the other left behind.
    out.children("watcher-summary", Json::array({Element("span").cls("watcher-pulse"), textNode("Active")}));
  } else {
    out.text("watcher-summary", "Stopped");
  }

  out.text("auth-chip", state.isAuthenticated ? "Signed In" : "Signed Out");
  out.classOn("auth-chip", "auth-chip--ok", state.isAuthenticated);

  // activeView holds one value, so at most one button is active. Going from Dashboard to History
  // sends two class patches, one off and one on; the Settings button is unchanged and sends none.
  out.classOn("nav-dashboard-btn", "nav-item--active", state.activeView == View::Dashboard);
  out.classOn("nav-history-btn", "nav-item--active", state.activeView == View::History);
  out.classOn("nav-settings-btn", "nav-item--active", state.activeView == View::Settings);
}

void renderPanelRows(const AppState& state, PatchWriter& out, const DateTexts& dates) {
  // Driven by the same activeView as the sidebar buttons, so the visible view and the highlighted
  // button change in the same render.
  out.hidden("view-dashboard", state.activeView != View::Dashboard);
  out.hidden("view-history", state.activeView != View::History);
  out.hidden("view-settings", state.activeView != View::Settings);

  out.text("watch-notice-text", state.watchNotice);
  out.hidden("watch-notice", state.watchNotice.empty());
  // Signed in and not watching: new screenshots would only wait, so say so where
  // the user looks first.
  out.hidden("watcher-stopped", !(state.authChecked && state.isAuthenticated && !state.watcherRunning));

  out.text("processed-total", std::to_string(state.processedTotal));
  // A stamp of 0 counts as no sync, just like an absent one, and never reaches dates.lastSync().
  // has_value() comes first because an empty optional must not be dereferenced.
  const bool synced = state.lastSyncTs.has_value() && *state.lastSyncTs != 0;
  out.text("last-sync-time", synced ? dates.lastSync(*state.lastSyncTs) : std::string("No sync yet"));

  out.hidden("signin-btn", state.isAuthenticated);
  out.hidden("signin-email-btn", state.isAuthenticated);
  out.text("signin-error", state.googleSignInError);
  // Signing in hides the error even while its text is still in the state; when signed out it shows
  // only if there is text.
  out.hidden("signin-error", state.isAuthenticated || state.googleSignInError.empty());
  out.hidden("signout-btn", !state.isAuthenticated);

  out.text("watcher-btn", state.watcherRunning ? "Stop watcher" : "Start watcher");
  out.disabled("watcher-btn", false);

  // The check boxes go out on every render, so one the user flipped returns to the state's value
  // at the next render if the state did not follow.
  out.checked("notifications-toggle", state.notificationsEnabled);
  out.hidden("notifications-reason", !state.notificationServiceMissing);
  out.checked("watcher-autostart-toggle", state.watcherAutostart);
  out.checked("hide-to-tray-toggle", state.hideToTrayOnClose);
  out.checked("auto-sync-toggle", state.autoSyncNewScreenshots);
  out.checked("review-backlog-toggle", state.reviewBacklogOnLaunch);
  out.checked("start-at-login-toggle", state.startAtLogin);
}

}  // namespace gbx::ui
