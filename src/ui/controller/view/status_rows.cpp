// Render rows of the sidebar and of the panels' fixed elements.
#include "ui/controller/view/element.hpp"
#include "ui/controller/view/render_rows.hpp"

namespace gbx::ui {

void renderSidebarRows(const AppState& state, PatchWriter& out) {
  const bool hasLabel = !state.signedInUserLabel.empty();
  out.text("signed-in-as", hasLabel ? "Signed in as " + state.signedInUserLabel : std::string());
  out.hidden("signed-in-as", !(state.isAuthenticated && hasLabel));

  out.classOn("watcher-card", "card--active", state.watcherRunning);
  if (state.watcherRunning) {
    out.children("watcher-summary", Json::array({Element("span").cls("watcher-pulse"), textNode("Active")}));
  } else {
    out.text("watcher-summary", "Stopped");
  }

  out.text("auth-chip", state.isAuthenticated ? "Signed In" : "Signed Out");
  out.classOn("auth-chip", "auth-chip--ok", state.isAuthenticated);

  const bool dashboard = state.activeView == View::Dashboard;
  out.classOn("nav-dashboard-btn", "nav-item--active", dashboard);
  out.classOn("nav-settings-btn", "nav-item--active", !dashboard);
}

void renderPanelRows(const AppState& state, PatchWriter& out, const DateTexts& dates) {
  const bool dashboard = state.activeView == View::Dashboard;
  out.hidden("view-dashboard", !dashboard);
  out.hidden("view-settings", dashboard);

  out.text("processed-total", std::to_string(state.processedTotal));
  const bool synced = state.lastSyncTs.has_value() && *state.lastSyncTs != 0;
  out.text("last-sync-time", synced ? dates.lastSync(*state.lastSyncTs) : std::string("No sync yet"));

  out.hidden("signin-btn", state.isAuthenticated);
  out.hidden("signin-email-btn", state.isAuthenticated);
  out.text("signin-error", state.googleSignInError);
  out.hidden("signin-error", state.isAuthenticated || state.googleSignInError.empty());
  out.hidden("signout-btn", !state.isAuthenticated);

  out.text("watcher-btn", state.watcherRunning ? "Stop watcher" : "Start watcher");
  out.disabled("watcher-btn", false);

  out.checked("notifications-toggle", state.notificationsEnabled);
  out.checked("watcher-autostart-toggle", state.watcherAutostart);
  out.checked("hide-to-tray-toggle", state.hideToTrayOnClose);
  out.checked("auto-sync-toggle", state.autoSyncNewScreenshots);
  out.checked("review-backlog-toggle", state.reviewBacklogOnLaunch);
  out.checked("start-at-login-toggle", state.startAtLogin);
}

}  // namespace gbx::ui
