/*
 * Each successful upload restarts a single timer, and the account is asked to refresh only when it
 * fires; a timer_ of 0 means none is set.
 */
#include "ui/controller/upload/usage_refresh.hpp"

#include <algorithm>

namespace gbx::ui {

UsageRefresh::~UsageRefresh() {
  if (timer_ != 0) {
    ctx_.loop.cancelTimer(timer_);
  }
}

void UsageRefresh::uploaded() {
  const std::int64_t now = ctx_.loop.monotonicMs();
  std::int64_t due = now + kQuiet.count();
  if (lastRefreshAt_) {
    // After a refresh at 0 s, an upload at 3 s is due at 10 s, not 5 s.
    due = std::max(due, *lastRefreshAt_ + kMinInterval.count());
  }
  if (timer_ != 0) {
    ctx_.loop.cancelTimer(timer_);
  }
  timer_ = ctx_.loop.startTimer(std::chrono::milliseconds(due - now), [this] { refresh(); });
}

void UsageRefresh::refresh() {
  timer_ = 0;
  lastRefreshAt_ = ctx_.loop.monotonicMs();
  account_.startRefresh(refresh_context::afterUploads);
}

}  // namespace gbx::ui
