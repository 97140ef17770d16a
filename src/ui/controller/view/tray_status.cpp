#include "ui/controller/view/tray_status.hpp"

#include <algorithm>
#include <array>

namespace gbx::ui {
namespace {

std::optional<std::string> signedOut(const AppState& state) {
  // Until the session check has answered, the program does not know yet.
  if (state.authChecked && !state.isAuthenticated) {
    return "Signed out";
  }
  return std::nullopt;
}

std::optional<std::string> uploading(const AppState& state) {
  if (!state.uploadInProgress) {
    return std::nullopt;
  }
  if (state.uploadBatchRunning && state.uploadBatchSize > 0) {
    const std::size_t position = std::clamp<std::size_t>(state.uploadBatchPosition, 1, state.uploadBatchSize);
    return "Uploading " + std::to_string(position) + " of " + std::to_string(state.uploadBatchSize) + "…";
  }
  return "Uploading 1 of 1…";
}

std::optional<std::string> watching(const AppState& state) {
  if (!state.watcherRunning) {
    return std::nullopt;
  }
  const std::size_t folders = state.screenshotDirs.size();
  return "Watching " + std::to_string(folders) + (folders == 1 ? " folder" : " folders");
}

// Offline and paused uploads, once the state records them, come between
// signedOut and uploading.
constexpr std::array<TrayStatusRule, 3> kRules{&signedOut, &uploading, &watching};

}  // namespace

std::span<const TrayStatusRule> trayStatusRules() {
  return kRules;
}

std::string trayStatusLine(const AppState& state) {
  for (const TrayStatusRule rule : trayStatusRules()) {
    if (auto line = rule(state)) {
      return std::move(*line);
    }
  }
  return "Not watching";
}

}  // namespace gbx::ui
