/*
 * Picks one short line for the tray by asking a fixed list of rules in turn. Each rule looks at
 * the state alone and either gives its text or passes with nullopt, so the order of kRules settles
 * which condition is shown when several hold. The rules keep no state of their own, and a new one
 * takes effect only once it is placed in that list.
 */
#include "ui/controller/view/tray_status.hpp"

#include <array>

namespace gbx::ui {
namespace {

std::string waiting(std::int64_t count) {
  return " — " + std::to_string(count) + " waiting";
}

std::optional<std::string> signedOut(const AppState& state, const DateTexts&) {
  // Until the session check has answered, the program does not know yet.
  if (state.authChecked && !state.isAuthenticated) {
    return "Signed out";
  }
  return std::nullopt;
}

std::optional<std::string> paused(const AppState& state, const DateTexts& dates) {
  if (!state.uploadsPaused) {
    return std::nullopt;
  }
  return state.uploadsPausedUntil ? "Paused until " + dates.recentUpload(*state.uploadsPausedUntil)
                                  : std::string("Paused until resumed");
}

// Being offline matters here only while something waits; with nothing waiting the rule passes, and
// the line can still say uploading or watching.
std::optional<std::string> offline(const AppState& state, const DateTexts&) {
  if (!state.serviceOffline || state.waitingUploads == 0) {
    return std::nullopt;
  }
  return "Offline" + waiting(state.waitingUploads);
}

std::optional<std::string> heldByPlan(const AppState& state, const DateTexts&) {
  if (!state.uploadsHeldByPlan || state.waitingUploads == 0) {
    return std::nullopt;
  }
  return "Held by your plan" + waiting(state.waitingUploads);
}

std::optional<std::string> uploading(const AppState& state, const DateTexts&) {
  if (!state.uploadInProgress) {
    return std::nullopt;
  }
  // A missing position, or one with a total of 0, falls back to 1 of 1, so the line does not read
  // "of 0".
  if (state.uploadBatchPosition && state.uploadBatchPosition->total > 0) {
    return "Uploading " + std::to_string(state.uploadBatchPosition->index) + " of " +
           std::to_string(state.uploadBatchPosition->total) + "…";
  }
  return "Uploading 1 of 1…";
}

std::optional<std::string> watching(const AppState& state, const DateTexts&) {
  if (!state.watcherRunning) {
    return std::nullopt;
  }
  // Only exactly one folder takes the singular; none gives "Watching 0 folders".
  const std::size_t folders = state.screenshotDirs.size();
  return "Watching " + std::to_string(folders) + (folders == 1 ? " folder" : " folders");
}

// Why screenshots are not going out comes before what is going out: a user who
// paused, or is offline, learns it at a glance.
constexpr std::array<TrayStatusRule, 6> kRules{&signedOut,  &paused,    &offline,
                                               &heldByPlan, &uploading, &watching};

}  // namespace

// The span points at a constant with static storage, so callers may keep it.
std::span<const TrayStatusRule> trayStatusRules() {
  return kRules;
}

std::string trayStatusLine(const AppState& state, const DateTexts& dates) {
  for (const TrayStatusRule rule : trayStatusRules()) {
    if (auto line = rule(state, dates)) {
      return std::move(*line);
    }
  }
  return "Not watching";
}

}  // namespace gbx::ui
