/*
 * Runs the session's life: reading it, renewing it near expiry, saving the result and signing out
 * when the service refuses. Callers pass in a lock they hold, except for forcedRefresh and
 * endIfStill, which take it themselves. A refresh goes through refreshing_, which calls back into
 * refreshWithRetries; that is where the store is updated and notify_ is called, so callers of
 * refresh need do neither. The plain save and remove do not notify, which leaves that to their
 * caller.
 */
#include "ui/session/session_state.hpp"

#include "ui/session/refresh_grant.hpp"

namespace gbx::ui {

SessionState::SessionState(core::EventLoop& loop, AuthApi& api, platform::CredentialStore& credentials,
                           std::string storageKey, core::Console& console, std::function<void(bool)> notify)
    : loop_(loop),
      api_(api),
      console_(console),
      notify_(std::move(notify)),
      gate_(loop),
      stored_(credentials, std::move(storageKey), console),
      refreshing_(loop, [this](RefreshInFlight::Key key, std::string refreshToken) {
        // Runs only when join starts a new grant; a caller that shares a running one does not
        // reach it.
        return refreshWithRetries(key, std::move(refreshToken));
      }) {}

// A session without a numeric expiry counts as not expiring, so current hands it out without a
// refresh. With an expiry of 1000 seconds and a clock at 910000 ms, exactly 90000 ms are left,
// which is already within the margin.
bool SessionState::expiresWithinMargin(const SessionRecord& session) const {
  const auto expiresAt = session.expiresAt();
  return expiresAt &&
         *expiresAt * 1000.0 - static_cast<double>(loop_.now()) <= static_cast<double>(kExpiryMargin.count());
}

// Unlike the margin test, a missing expiry gives false here: the session cannot be shown to last.
bool SessionState::outlives20Seconds(const SessionRecord& session) const {
  const auto expiresAt = session.expiresAt();
  return expiresAt && *expiresAt * 1000.0 > static_cast<double>(loop_.now() + 20'000);
}

core::Task<std::optional<SessionRecord>> SessionState::stored(const SessionLock& /*lock*/) {
  co_return co_await stored_.read();
}

core::Task<void> SessionState::save(const SessionLock& /*lock*/, const SessionRecord& session) {
  co_await stored_.save(session);
}

core::Task<void> SessionState::remove(const SessionLock& /*lock*/) {
  co_await stored_.remove();
}

core::Task<SessionState::Current> SessionState::current(const SessionLock& lock) {
  auto stored = co_await stored_.read();
  if (!stored) {
    co_return Current{};
  }
  if (!expiresWithinMargin(*stored)) {
    co_return Current{std::move(stored), std::nullopt};
  }
  // The caller's lock stays held for the whole grant, retries included. A failure puts the error
  // in Current with no session, even if the old one is still in the store.
  auto outcome = co_await refresh(lock, stored->refreshToken());
  co_return Current{std::move(outcome.session), std::move(outcome.error)};
}

core::Task<RefreshOutcome> SessionState::refresh(const SessionLock& lock, std::string refreshToken) {
  co_return co_await refreshing_.join(lock, std::move(refreshToken));
}

core::Task<RefreshOutcome> SessionState::refreshWithRetries(RefreshInFlight::Key key,
                                                            std::string refreshToken) {
  if (refreshToken.empty()) {
    // A saved session without a refresh token can never be renewed.
    console_.line("token refresh failed: the saved session has no refresh token");
    co_await stored_.remove();
    notify_(false);
    co_return RefreshOutcome{std::nullopt, sessionMissingError()};
  }
  auto refreshed = co_await refreshGrantWithRetries(key, loop_, api_, std::move(refreshToken));
  if (!refreshed) {
    AuthError& error = refreshed.error();
    console_.line("token refresh failed", OrderedJson{{"error", error.what()}, {"status", error.status()}});
    // Only the service's own refusal ends the session; any other failure leaves
    // it for a later attempt.
    if (error.rejectedByService()) {
      // The store is cleared before notify_ runs, so a listener that reads the session on false no
      // longer finds the refused one.
      co_await stored_.remove();
      notify_(false);
    }
    co_return RefreshOutcome{std::nullopt, std::move(error)};
  }
  // The old refresh token has been spent by now, so a failed save must not discard the new
  // session: the exception stops here and the caller still gets the tokens.
  try {
    co_await stored_.save(*refreshed);
  } catch (const std::exception& e) {
    // The new tokens still serve this run; the next start will have to sign in.
    console_.line("the refreshed session could not be saved", OrderedJson{{"error", e.what()}});
  }
  notify_(true);
  co_return RefreshOutcome{std::move(*refreshed), std::nullopt};
}

// With nothing stored, this returns without calling notify_. When a refresh is needed,
// refreshWithRetries does the notifying, so its outcome can be dropped.
core::Task<void> SessionState::recover(const SessionLock& lock) {
  auto stored = co_await stored_.read();
  if (!stored) {
    co_return;
  }
  if (!expiresWithinMargin(*stored)) {
    notify_(true);
    co_return;
  }
  if (!stored->refreshToken().empty()) {
    // A rejected refresh deletes the session; a retryable failure keeps it.
    (void)co_await refresh(lock, stored->refreshToken());
  }
}

// The caller must not already hold the lock, since this waits for it. A nullopt covers both no
// saved session and a failed refresh; the error itself is only logged.
core::Task<std::optional<SessionRecord>> SessionState::forcedRefresh() {
  const SessionLock lock = co_await gate_.lock();
  auto stored = co_await stored_.read();
  if (!stored) {
    co_return std::nullopt;
  }
  auto outcome = co_await refresh(lock, stored->refreshToken());
  co_return std::move(outcome.session);
}

core::Task<void> SessionState::endIfStill(std::string accessToken) {
  const SessionLock lock = co_await gate_.lock();
  // The answer may come after a new sign-in saved another session: that one stays.
  const auto stored = co_await stored_.read();
  // Compared by access token: if the service rejected A but B is stored by now, nothing is removed
  // and no sign-out is announced.
  if (!stored || stored->accessToken() != accessToken) {
    co_return;
  }
  co_await stored_.remove();
  notify_(false);
}

}  // namespace gbx::ui
