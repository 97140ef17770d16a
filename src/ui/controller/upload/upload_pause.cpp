/*
 * Turns button clicks and the saved record into calls of apply, the one place that changes the
 * pause. It updates the shared state first, then the end timer, then tells the handlers, and saves
 * last, so a failed save leaves the pause in force for this run.
 */
#include "ui/controller/upload/upload_pause.hpp"

#include <algorithm>

#include "ui/controller/text/error_message.hpp"

namespace gbx::ui {

UploadPause::UploadPause(ControllerContext& ctx, MessageRouter& router) : ctx_(ctx) {
  router.onClick("pause-30m-btn", [this] { ctx_.start(pause(kShortPause)); });
  router.onClick("pause-1h-btn", [this] { ctx_.start(pause(kLongPause)); });
  router.onClick("pause-until-resumed-btn", [this] { ctx_.start(pause(std::nullopt)); });
  router.onClick("resume-uploads-btn", [this] { ctx_.start(resume()); });
}

UploadPause::~UploadPause() {
  cancelTimer();
}

void UploadPause::cancelTimer() {
  if (timer_) {
    ctx_.loop.cancelTimer(*timer_);
    timer_.reset();
  }
}

core::Task<void> UploadPause::restore() {
  std::optional<UploadPauseRecord> saved;
  try {
    saved = co_await ctx_.preferences.loadUploadPause();
  } catch (...) {
    saveFailed(std::current_exception());
    co_return;
  }
  if (!saved) {
    co_return;
  }
  // The saved end is compared with the current time, so a pause of 30 minutes saved 10 minutes ago
  // runs 20 more. Applying none for an ended one also overwrites the saved record.
  if (saved->until && *saved->until <= ctx_.loop.now()) {
    // Ended while the program was not running: nothing waits for it.
    co_await apply(std::nullopt);
    co_return;
  }
  co_await apply(saved->until);
}

core::Task<void> UploadPause::pause(std::optional<std::chrono::minutes> length) {
  std::optional<std::int64_t> until;
  if (length) {
    until = ctx_.loop.now() + std::chrono::duration_cast<std::chrono::milliseconds>(*length).count();
  }
  // An empty until still counts as a pause here: it becomes the inner optional of apply's
  // argument, while std::nullopt passed directly means not paused.
  co_await apply(until);
}

core::Task<void> UploadPause::resume() {
  co_await apply(std::nullopt);
}

// The outer optional says whether uploads are paused, the inner one when the pause ends (empty:
// when resumed).
core::Task<void> UploadPause::apply(std::optional<std::optional<std::int64_t>> pause) {
  const bool wasPaused = paused();
  // The timer of an earlier pause would otherwise end the new one too soon.
  cancelTimer();
  ctx_.setState([&pause](AppState& s) {
    s.uploadsPaused = pause.has_value();
    s.uploadsPausedUntil = pause ? *pause : std::nullopt;
  });
  if (pause && *pause) {
    const auto wait = std::max<std::int64_t>(0, **pause - ctx_.loop.now());
    timer_ = ctx_.loop.startTimer(std::chrono::milliseconds(wait), [this] {
      // The timer has fired, so its id is dropped before apply would try to cancel it.
      timer_.reset();
      ctx_.start(apply(std::nullopt));
    });
  }
  // Replacing one pause with another, or resuming when not paused, calls no handler. The list is
  // copied so that a handler may add another while it is being walked.
  if (wasPaused && !pause) {
    for (const auto& handler : std::vector(ended_)) {
      handler();
    }
  }
  try {
    std::optional<UploadPauseRecord> record;
    if (pause) {
      record = UploadPauseRecord{*pause};
    }
    co_await ctx_.preferences.saveUploadPause(record);
  } catch (...) {
    saveFailed(std::current_exception());
  }
}

void UploadPause::saveFailed(const std::exception_ptr& error) const {
  ctx_.report("upload_pause_save_failed", error);
  ctx_.console.line("could not save the upload pause", OrderedJson{{"error", errorMessage(error)}});
}

}  // namespace gbx::ui
