/*
 * Runs a watchdog thread beside a blocking call and cancels the call's GCancellable if this object
 * is still alive when the time is up.
 */
#include "platform/credentials/call_deadline.hpp"

namespace gbx::platform {

CallDeadline::CallDeadline(std::chrono::milliseconds patience) : cancellable_(g_cancellable_new()) {
  watchdog_ = std::thread([this, patience] {
    std::unique_lock lock(mutex_);
    // The predicate ignores spurious wakeups and also catches a call that returned before the wait
    // began.
    if (!returned_.wait_for(lock, patience, [this] { return done_; })) {
      expired_ = true;
      g_cancellable_cancel(cancellable_);  // thread-safe
    }
  });
}

CallDeadline::~CallDeadline() {
  {
    std::lock_guard lock(mutex_);
    done_ = true;
  }
  returned_.notify_all();
  // Joining before the unref keeps the watchdog from cancelling a freed object.
  watchdog_.join();
  g_object_unref(cancellable_);
}

bool CallDeadline::expired() const {
  std::lock_guard lock(mutex_);
  return expired_;
}

}  // namespace gbx::platform
