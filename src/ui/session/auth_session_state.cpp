// The stored session, its refresh grants and the timed refresh of
// AuthSessionService.
#include <cmath>

#include "core/sleep.hpp"
#include "core/spawn.hpp"
#include "ui/session/auth_session_service.hpp"

namespace gbx::ui {
namespace {

constexpr std::int64_t kRetryWindowMs = 30'000;
constexpr std::int64_t kFirstRetryDelayMs = 200;

std::int64_t retryDelayMs(int retry) {
  return kFirstRetryDelayMs << (retry - 1);
}

}  // namespace

bool AuthSessionService::expiresWithinMargin(const SessionRecord& session) const {
  const auto expiresAt = session.expiresAt();
  return expiresAt &&
         *expiresAt * 1000.0 - static_cast<double>(loop_.now()) <= static_cast<double>(kExpiryMargin.count());
}

bool AuthSessionService::outlives20Seconds(const SessionRecord& session) const {
  const auto expiresAt = session.expiresAt();
  return expiresAt && *expiresAt * 1000.0 > static_cast<double>(loop_.now() + 20'000);
}

void AuthSessionService::notify(bool signedIn) {
  const auto handlers = handlers_;  // a handler may add or remove handlers
  for (const auto& handler : handlers) {
    (*handler)(signedIn);
  }
}

core::Task<std::optional<SessionRecord>> AuthSessionService::readStored() {
  auto text = co_await credentials_.get(storageKey_);
  if (!text) {
    console_.line("the saved sign-in session could not be read", OrderedJson{{"error", text.error()}});
    co_return std::nullopt;
  }
  if (!text->has_value()) {
    co_return std::nullopt;
  }
  auto session = storedSessionFrom(**text);
  if (!session) {
    co_await removeSession();
  }
  co_return session;
}

core::Task<void> AuthSessionService::saveSession(const SessionRecord& session) {
  auto saved = co_await credentials_.set(storageKey_, session.json().dump());
  if (!saved) {
    throw core::NamedError("AuthStorageError", "the sign-in session could not be saved: " + saved.error());
  }
}

core::Task<void> AuthSessionService::removeSession() {
  if (auto removed = co_await credentials_.remove(storageKey_); !removed) {
    console_.line("the saved sign-in session could not be removed", OrderedJson{{"error", removed.error()}});
  }
}

core::Task<void> AuthSessionService::endSessionIfStill(std::string accessToken) {
  const SessionLock lock = co_await session_.lock();
  // The answer may come after a new sign-in stored another session: that one stays.
  const auto stored = co_await readStored();
  if (!stored || stored->accessToken() != accessToken) {
    co_return;
  }
  co_await removeSession();
  notify(false);
}

core::Task<AuthSessionService::CurrentSession> AuthSessionService::loadCurrentSession(
    const SessionLock& lock) {
  auto stored = co_await readStored();
  if (!stored) {
    co_return CurrentSession{};
  }
  if (!expiresWithinMargin(*stored)) {
    co_return CurrentSession{std::move(stored), std::nullopt};
  }
  auto outcome = co_await callRefreshToken(lock, stored->refreshToken());
  co_return CurrentSession{std::move(outcome.session), std::move(outcome.error)};
}

core::Task<RefreshOutcome> AuthSessionService::callRefreshToken(const SessionLock& lock,
                                                                std::string refreshToken) {
  co_return co_await refreshing_.join(lock, std::move(refreshToken));
}

core::Task<RefreshOutcome> AuthSessionService::refreshWithRetries(std::string refreshToken) {
  if (refreshToken.empty()) {
    // A stored session without a refresh token can never be renewed.
    console_.line("token refresh failed: the saved session has no refresh token");
    co_await removeSession();
    notify(false);
    co_return RefreshOutcome{std::nullopt, sessionMissingError()};
  }
  const std::int64_t startedAt = loop_.now();
  std::optional<AuthError> error;
  std::optional<SessionRecord> session;
  for (int attempt = 0;; ++attempt) {
    if (attempt > 0) {
      co_await core::sleep(loop_, std::chrono::milliseconds(retryDelayMs(attempt)));
    }
    auto result = co_await api_.refreshGrant(refreshToken);
    if (result) {
      session = sessionFromGrant(*result, loop_.now());
      if (session) {
        error.reset();
        break;
      }
      // A 2xx without a complete session was garbled on the way, like an unreadable one.
      error = AuthError("AuthRetryableFetchError", "the auth service's answer carried no session");
    } else {
      error = std::move(result.error());
    }
    // Network failures, 502/503/504 and unreadable answers are tried again with
    // a doubling delay for as long as the next attempt still starts within the window.
    const bool again =
        error->retryable() && loop_.now() + retryDelayMs(attempt + 1) - startedAt < kRetryWindowMs;
    if (!again) {
      break;
    }
  }
  if (error) {
    console_.line("token refresh failed", OrderedJson{{"error", error->what()}, {"status", error->status()}});
    // Only the service's own refusal ends the session; any other failure leaves
    // it for a later attempt.
    if (error->rejectedByService()) {
      co_await removeSession();
      notify(false);
    }
    co_return RefreshOutcome{std::nullopt, std::move(error)};
  }
  try {
    co_await saveSession(*session);
  } catch (const std::exception& e) {
    // The new tokens still serve this run; the next start will have to sign in.
    console_.line("the refreshed session could not be saved", OrderedJson{{"error", e.what()}});
  }
  notify(true);
  co_return RefreshOutcome{std::move(session), std::nullopt};
}

core::Task<std::optional<SessionRecord>> AuthSessionService::forcedRefresh() {
  const SessionLock lock = co_await session_.lock();
  auto stored = co_await readStored();
  if (!stored) {
    co_return std::nullopt;
  }
  auto outcome = co_await callRefreshToken(lock, stored->refreshToken());
  co_return std::move(outcome.session);
}

core::Task<AuthResult> AuthSessionService::fetchUser(std::string accessToken) {
  auto user = co_await api_.currentUser(accessToken);
  if (!user && user.error().sessionMissing()) {
    // The service no longer knows this session: the user is signed out. A
    // browser sign-in under way keeps its verifier.
    co_await endSessionIfStill(std::move(accessToken));
  }
  co_return user;
}

core::Task<void> AuthSessionService::recoverAndRefresh(const SessionLock& lock) {
  auto stored = co_await readStored();
  if (!stored) {
    co_return;
  }
  if (!expiresWithinMargin(*stored)) {
    notify(true);
    co_return;
  }
  if (!stored->refreshToken().empty()) {
    // A rejected refresh deletes the session; a retryable failure keeps it.
    (void)co_await callRefreshToken(lock, stored->refreshToken());
  }
}

core::Task<bool> AuthSessionService::startUp() {
  {
    // A verifier left by an earlier run goes once it has expired.
    auto guard = co_await verifierLock_.lock();
    if (const auto verifier = co_await loadVerifier()) {
      scheduleVerifierExpiry(*verifier);
    }
  }
  {
    const SessionLock lock = co_await session_.lock();
    co_await recoverAndRefresh(lock);
  }
  {
    const SessionLock lock = co_await session_.lock();
    const auto current = co_await loadCurrentSession(lock);
    notify(current.session && !current.session->accessToken().empty());
  }
  if (visible_) {
    startTicking();
  }
  co_return true;
}

void AuthSessionService::startTicking() {
  stopTicking();
  scheduleTick(std::chrono::milliseconds(0));  // once at once, then every tick
}

void AuthSessionService::scheduleTick(std::chrono::milliseconds delay) {
  tickTimer_ = loop_.startTimer(delay, [this, alive = alive_] {
    if (!*alive) {
      return;
    }
    scheduleTick(kTick);
    core::spawn(tick());
  });
}

void AuthSessionService::stopTicking() {
  if (tickTimer_ != 0) {
    loop_.cancelTimer(tickTimer_);
    tickTimer_ = 0;
  }
}

core::Task<void> AuthSessionService::tick() {
  const auto lock = session_.tryLock();
  if (!lock) {
    co_return;  // another operation has the session; the next tick looks again
  }
  const auto current = co_await loadCurrentSession(*lock);
  if (!current.session || current.session->refreshToken().empty() || !current.session->expiresAt()) {
    co_return;
  }
  const double left = *current.session->expiresAt() * 1000.0 - static_cast<double>(loop_.now());
  // Counted in doubles: a stored expiry can be any JSON number, too large for an integer.
  const double ticksLeft = std::floor(left / static_cast<double>(kTick.count()));
  if (ticksLeft <= static_cast<double>(kTickThreshold)) {
    (void)co_await callRefreshToken(*lock, current.session->refreshToken());
  }
}

}  // namespace gbx::ui
