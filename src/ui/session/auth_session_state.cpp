// The stored session, its refresh grants and the timed refresh of
// AuthSessionService.
#include <cmath>
#include <iostream>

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

void consoleLine(const std::string& text) {
  std::cerr << "[glimmerbox] " << text << '\n';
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
    consoleLine("the saved sign-in session could not be read: " + text.error());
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

core::Task<void> AuthSessionService::removeSession(bool withVerifier) {
  std::vector<std::string> keys = {storageKey_};
  if (withVerifier) {
    keys.push_back(codeVerifierKey(storageKey_));
  }
  for (const std::string& key : keys) {
    if (auto removed = co_await credentials_.remove(key); !removed) {
      consoleLine("the saved sign-in session could not be removed: " + removed.error());
    }
  }
}

core::Task<AuthSessionService::CurrentSession> AuthSessionService::loadCurrentSession() {
  auto stored = co_await readStored();
  if (!stored) {
    co_return CurrentSession{};
  }
  if (!expiresWithinMargin(*stored)) {
    co_return CurrentSession{std::move(stored), std::nullopt};
  }
  auto outcome = co_await callRefreshToken(stored->refreshToken());
  co_return CurrentSession{std::move(outcome.session), std::move(outcome.error)};
}

core::Task<AuthSessionService::RefreshOutcome> AuthSessionService::callRefreshToken(
    std::string refreshToken) {
  if (!refreshing_.valid() || refreshing_.done()) {
    refreshing_ = core::SharedTask<RefreshOutcome>(loop_, refreshWithRetries(std::move(refreshToken)));
  }
  const auto shared = refreshing_;
  co_return co_await shared;
}

core::Task<AuthSessionService::RefreshOutcome> AuthSessionService::refreshWithRetries(
    std::string refreshToken) {
  if (refreshToken.empty()) {
    co_return RefreshOutcome{std::nullopt, sessionMissingError()};
  }
  const std::int64_t startedAt = loop_.now();
  std::optional<AuthError> error;
  Json answer;
  for (int attempt = 0;; ++attempt) {
    if (attempt > 0) {
      co_await core::sleep(loop_, std::chrono::milliseconds(retryDelayMs(attempt)));
    }
    auto result = co_await api_.refreshGrant(refreshToken);
    if (result) {
      answer = std::move(*result);
      break;
    }
    // Network failures and 502/503/504 are tried again with a doubling delay for
    // as long as the next attempt still starts within the window.
    const bool again =
        result.error().retryable() && loop_.now() + retryDelayMs(attempt + 1) - startedAt < kRetryWindowMs;
    if (!again) {
      error = std::move(result.error());
      break;
    }
  }
  std::optional<SessionRecord> session;
  if (!error) {
    session = sessionFromGrant(answer, loop_.now());
    if (!session) {
      error = sessionMissingError();
    }
  }
  if (error) {
    consoleLine("token refresh failed: " + std::string(error->what()));
    if (!error->retryable()) {
      co_await removeSession();
      notify(false);
    }
    co_return RefreshOutcome{std::nullopt, std::move(error)};
  }
  try {
    co_await saveSession(*session);
  } catch (const std::exception& e) {
    // The new tokens still serve this run; the next start will have to sign in.
    consoleLine(e.what());
  }
  notify(true);
  co_return RefreshOutcome{std::move(session), std::nullopt};
}

core::Task<std::optional<SessionRecord>> AuthSessionService::forcedRefresh() {
  auto guard = co_await lock_.lock();
  auto stored = co_await readStored();
  if (!stored) {
    co_return std::nullopt;
  }
  auto outcome = co_await callRefreshToken(stored->refreshToken());
  co_return std::move(outcome.session);
}

core::Task<AuthResult> AuthSessionService::fetchUser(std::string accessToken) {
  auto user = co_await api_.currentUser(std::move(accessToken));
  if (!user && user.error().sessionMissing()) {
    // The service no longer knows this session: the user is signed out.
    co_await removeSession(true);
    notify(false);
  }
  co_return user;
}

core::Task<void> AuthSessionService::recoverAndRefresh() {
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
    (void)co_await callRefreshToken(stored->refreshToken());
  }
}

core::Task<bool> AuthSessionService::startUp() {
  {
    auto guard = co_await lock_.lock();
    co_await recoverAndRefresh();
  }
  {
    auto guard = co_await lock_.lock();
    const auto current = co_await loadCurrentSession();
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
  auto guard = lock_.tryLock();
  if (!guard.owns()) {
    co_return;  // another operation has the session; the next tick looks again
  }
  const auto current = co_await loadCurrentSession();
  if (!current.session || current.session->refreshToken().empty() || !current.session->expiresAt()) {
    co_return;
  }
  const double left = *current.session->expiresAt() * 1000.0 - static_cast<double>(loop_.now());
  const auto ticksLeft = static_cast<std::int64_t>(std::floor(left / static_cast<double>(kTick.count())));
  if (ticksLeft <= kTickThreshold) {
    (void)co_await callRefreshToken(current.session->refreshToken());
  }
}

}  // namespace gbx::ui
