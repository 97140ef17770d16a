#pragma once
// The refresh grant in flight. Callers that hold the same refresh token share
// its outcome instead of spending the token twice; a caller with another token
// (a session stored since) gets a refresh of its own. Joined only under the
// session's lock, and the only way to start a refresh: the refresh it starts
// takes a Key, which nothing else can make.
#include <functional>
#include <optional>
#include <string>

#include "core/event_loop.hpp"
#include "core/shared_task.hpp"
#include "core/task.hpp"
#include "ui/session/auth_error.hpp"
#include "ui/session/session_lock.hpp"
#include "ui/session/session_record.hpp"

namespace gbx::ui {

struct RefreshOutcome {
  std::optional<SessionRecord> session;
  std::optional<AuthError> error;
};

class RefreshInFlight {
 public:
  // Proof that a refresh was started by join, under the lock.
  class Key {
    friend class RefreshInFlight;
    Key() = default;
  };
  using Start = std::function<core::Task<RefreshOutcome>(Key, std::string refreshToken)>;

  RefreshInFlight(core::EventLoop& loop, Start start) : loop_(loop), start_(std::move(start)) {}

  // The outcome of the refresh of refreshToken: the one in flight for the same
  // token, or a new one.
  core::Task<RefreshOutcome> join(const SessionLock& lock, std::string refreshToken);

 private:
  core::EventLoop& loop_;
  Start start_;
  core::SharedTask<RefreshOutcome> refreshing_;
  std::string token_;
};

}  // namespace gbx::ui
