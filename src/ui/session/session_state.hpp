#pragma once
// The one owner of the signed-in session: the saved record, its lock and the
// refresh in flight. Everything that reads the session to act on it, replaces
// it, removes it or refreshes it goes through here holding the lock (a
// SessionLock from lock() or tryLock()), so that two refresh grants never race
// for one refresh token. Tells its owner through notify whenever the signed-in
// state may have changed.
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "core/console.hpp"
#include "core/event_loop.hpp"
#include "core/task.hpp"
#include "platform/credentials/credential_store.hpp"
#include "ui/session/auth_api.hpp"
#include "ui/session/auth_error.hpp"
#include "ui/session/refresh_in_flight.hpp"
#include "ui/session/session_lock.hpp"
#include "ui/session/session_record.hpp"
#include "ui/session/stored_session.hpp"

namespace gbx::ui {

class SessionState {
 public:
  // A session that expires within this margin is refreshed before it is used.
  static constexpr std::chrono::milliseconds kExpiryMargin{90'000};

  struct Current {
    std::optional<SessionRecord> session;
    std::optional<AuthError> error;
  };

  SessionState(core::EventLoop& loop, AuthApi& api, platform::CredentialStore& credentials,
               std::string storageKey, core::Console& console, std::function<void(bool)> notify);

  // The lock, once it is this task's; waiters get it in the order they asked.
  core::Task<SessionLock> lock() { return gate_.lock(); }
  // The lock at once, or nothing when someone holds it.
  std::optional<SessionLock> tryLock() { return gate_.tryLock(); }

  // The saved session, refreshed first when it expires within the margin.
  core::Task<Current> current(const SessionLock& lock);
  core::Task<std::optional<SessionRecord>> stored(const SessionLock& lock);
  // Throws AuthStorageError when the store refuses it.
  core::Task<void> save(const SessionLock& lock, const SessionRecord& session);
  core::Task<void> remove(const SessionLock& lock);
  // One refresh grant at a time; callers with the same token during one share its outcome.
  core::Task<RefreshOutcome> refresh(const SessionLock& lock, std::string refreshToken);
  // Start-up and showing the page again: announce the saved session, or refresh
  // it first when it expires within the margin.
  core::Task<void> recover(const SessionLock& lock);

  // Takes the lock itself: the saved session refreshed whatever its expiry.
  core::Task<std::optional<SessionRecord>> forcedRefresh();
  // Takes the lock itself. The service no longer knows the session of this
  // access token: sign out, unless another session has been saved meanwhile.
  core::Task<void> endIfStill(std::string accessToken);

  [[nodiscard]] bool outlives20Seconds(const SessionRecord& session) const;

 private:
  // Runs only as the refresh in flight, which is joined only under the lock.
  core::Task<RefreshOutcome> refreshWithRetries(RefreshInFlight::Key key, std::string refreshToken);
  [[nodiscard]] bool expiresWithinMargin(const SessionRecord& session) const;

  core::EventLoop& loop_;
  AuthApi& api_;
  core::Console& console_;
  std::function<void(bool)> notify_;
  SessionGate gate_;
  StoredSession stored_;
  RefreshInFlight refreshing_;
};

}  // namespace gbx::ui
