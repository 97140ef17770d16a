#pragma once
// A deadline for one blocking call that takes a GCancellable: a watchdog thread
// cancels it when the call has not returned in time. A keyring that waits on a
// prompt nobody can answer (a locked keyring on a headless session) then fails
// the call instead of holding it, and everything queued behind it, forever.
#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace gbx::platform {

class CallDeadline {
 public:
  explicit CallDeadline(std::chrono::milliseconds patience);
  ~CallDeadline();  // the call has returned: the watchdog stops
  CallDeadline(const CallDeadline&) = delete;
  CallDeadline& operator=(const CallDeadline&) = delete;

  [[nodiscard]] GCancellable* cancellable() const { return cancellable_; }
  // True when the watchdog cancelled the call.
  [[nodiscard]] bool expired() const;

 private:
  GCancellable* cancellable_;
  mutable std::mutex mutex_;
  std::condition_variable returned_;
  bool done_ = false;
  bool expired_ = false;
  std::thread watchdog_;
};

}  // namespace gbx::platform
