/*
 * Drives the bar with two timers: timer_ re-arms itself for the creep while an upload runs, and
 * resetTimer_ clears the bar after a success. Callbacks compare their upload number with latest_,
 * so one left over from an older upload changes nothing.
 */
#include "ui/controller/upload/progress_bar.hpp"

#include <algorithm>

#include "ui/controller/text/number_text.hpp"

namespace gbx::ui {

// Both timer callbacks hold this, so neither may outlive the bar.
ProgressBar::~ProgressBar() {
  stopTimer();
  if (resetTimer_ != 0) {
    ctx_.loop.cancelTimer(resetTimer_);
  }
}

// From 8, 12 % of 82 is 9.84, rounded to 10, giving 18. From 87 the share rounds to 0, so the
// minimum of 1 gives 88.
double ProgressBar::step(double v) {
  return std::min(kCeiling, v + std::max(1.0, roundHalfUp((kCeiling - v) * 0.12)));
}

void ProgressBar::stopTimer() {
  if (timer_ != 0) {
    ctx_.loop.cancelTimer(timer_);
    timer_ = 0;
  }
}

void ProgressBar::scheduleTick(std::uint64_t upload) {
  timer_ = ctx_.loop.startTimer(kTick, [this, upload] {
    timer_ = 0;
    if (upload != latest_) {
      return;
    }
    const double v = ctx_.state().uploadProgress;
    if (v < kCeiling) {
      ctx_.setState([](AppState& s) { s.uploadProgress = step(s.uploadProgress); });
    }
    // Keeps ticking at the ceiling too; complete or fail stops it.
    scheduleTick(upload);
  });
}

void ProgressBar::start(std::uint64_t upload, std::string fileName) {
  stopTimer();
  if (upload != latest_) {
    return;
  }
  ctx_.setState([&fileName](AppState& s) {
    s.uploadInProgress = true;
    s.uploadProgress = kStart;
    s.uploadFileName = std::move(fileName);
  });
  scheduleTick(upload);
}

void ProgressBar::complete(std::uint64_t upload) {
  if (upload != latest_) {
    return;
  }
  stopTimer();
  ctx_.setState([](AppState& s) {
    s.uploadInProgress = false;
    s.uploadProgress = 100;
  });
  if (resetTimer_ != 0) {
    ctx_.loop.cancelTimer(resetTimer_);
  }
  resetTimer_ = ctx_.loop.startTimer(kCompleteShown, [this, upload] {
    resetTimer_ = 0;
    // A newer upload may have begun within the 1.2 s; its progress must not be zeroed.
    if (upload == latest_) {
      ctx_.setState([](AppState& s) { s.uploadProgress = 0; });
    }
  });
}

void ProgressBar::fail(std::uint64_t upload) {
  if (upload != latest_) {
    return;
  }
  stopTimer();
  ctx_.setState([](AppState& s) {
    s.uploadInProgress = false;
    s.uploadProgress = 0;
  });
}

}  // namespace gbx::ui
