#pragma once
// The session's lock. Whoever reads the stored session to act on it, refreshes
// it, replaces it or removes it holds the lock, so that two refresh grants never
// race for one refresh token (the service would take the second for a stolen
// token and end the session). A function that must run under the lock takes a
// `const SessionLock&`; only SessionGate makes one, so calling it without the
// lock does not compile.
#include <optional>
#include <utility>

#include "core/async_mutex.hpp"
#include "core/event_loop.hpp"
#include "core/task.hpp"

namespace gbx::ui {

class SessionLock {
 public:
  SessionLock(SessionLock&&) noexcept = default;
  SessionLock& operator=(SessionLock&&) = delete;
  SessionLock(const SessionLock&) = delete;
  SessionLock& operator=(const SessionLock&) = delete;
  ~SessionLock() = default;

 private:
  friend class SessionGate;
  explicit SessionLock(core::AsyncMutex::Guard guard) : guard_(std::move(guard)) {}

  core::AsyncMutex::Guard guard_;
};

class SessionGate {
 public:
  explicit SessionGate(core::EventLoop& loop) : mutex_(loop) {}

  // The lock, once it is this task's; waiters get it in the order they asked.
  core::Task<SessionLock> lock() { co_return SessionLock(co_await mutex_.lock()); }
  // The lock at once, or nothing when someone holds it.
  std::optional<SessionLock> tryLock() {
    auto guard = mutex_.tryLock();
    if (!guard.owns()) {
      return std::nullopt;
    }
    return SessionLock(std::move(guard));
  }

 private:
  core::AsyncMutex mutex_;
};

}  // namespace gbx::ui
