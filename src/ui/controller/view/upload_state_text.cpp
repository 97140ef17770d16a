/*
 * Turns the pause, plan and offline flags and the waiting count into one line, where the first
 * matching reason wins.
 */
#include "ui/controller/view/upload_state_text.hpp"

namespace gbx::ui {

std::string waitingCountText(std::int64_t count) {
  return std::to_string(count) + (count == 1 ? " screenshot waiting" : " screenshots waiting");
}

std::string uploadStateText(const AppState& state, const DateTexts& dates) {
  const std::string waiting = state.waitingUploads > 0 ? " — " + waitingCountText(state.waitingUploads) : "";
  // A pause is reported even with nothing waiting; the reasons below need at least one waiting
  // upload, so the count is never missing from their text.
  if (state.uploadsPaused) {
    const std::string until =
        state.uploadsPausedUntil ? "until " + dates.recentUpload(*state.uploadsPausedUntil) : "until resumed";
    return "Uploads paused " + until + waiting;
  }
  if (state.waitingUploads == 0) {
    return {};
  }
  if (state.uploadsHeldByPlan) {
    return "Held until your plan allows uploads" + waiting;
  }
  if (state.serviceOffline) {
    return "Offline" + waiting;
  }
  return {};
}

}  // namespace gbx::ui
