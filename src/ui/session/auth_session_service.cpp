#include "ui/session/auth_session_service.hpp"

#include <algorithm>

#include "core/spawn.hpp"
#include "ui/session/pkce.hpp"
#include "ui/session/url_text.hpp"

namespace gbx::ui {
namespace {

bool ignorableOnSignOut(const AuthError& e) {
  return e.sessionMissing() ||
         (e.apiError() && (e.status() == 401 || e.status() == 403 || e.status() == 404));
}

}  // namespace

AuthSessionService::AuthSessionService(core::EventLoop& loop, platform::HttpClient& http,
                                       platform::CredentialStore& credentials, platform::Opener& opener,
                                       AuthSettings settings, core::Console& console)
    : loop_(loop),
      credentials_(credentials),
      opener_(opener),
      console_(console),
      api_(http, std::move(settings)),
      storageKey_(storageKeyFor(api_.settings().supabaseUrl)),
      session_(loop),
      verifierLock_(loop),
      refreshing_(loop,
                  [this](std::string refreshToken) { return refreshWithRetries(std::move(refreshToken)); }) {
  started_ = core::SharedTask<bool>(loop_, startUp());
  // Start-up runs from the loop, so handlers added right after construction hear
  // its notifications.
  loop_.post([started = started_, alive = alive_] {
    if (*alive) {
      started.start();
    }
  });
}

AuthSessionService::~AuthSessionService() {
  *alive_ = false;
  stopTicking();
  cancelVerifierExpiry();
}

core::Task<void> AuthSessionService::ready() {
  (void)co_await started_;
}

std::function<void()> AuthSessionService::onAuthenticationStateChanged(const AuthStateHandler& handler) {
  if (std::ranges::find(handlers_, handler) == handlers_.end()) {
    handlers_.push_back(handler);
  }
  return [this, alive = alive_, handler] {
    if (*alive) {
      std::erase(handlers_, handler);
    }
  };
}

std::function<void()> AuthSessionService::onAuthenticationStateChanged(std::function<void(bool)> handler) {
  return onAuthenticationStateChanged(std::make_shared<const std::function<void(bool)>>(std::move(handler)));
}

void AuthSessionService::setPageVisible(bool visible) {
  if (visible == visible_) {
    return;
  }
  visible_ = visible;
  if (!visible) {
    stopTicking();
    return;
  }
  if (!started_.done()) {
    return;  // start-up starts the ticks itself when it ends
  }
  startTicking();
  core::spawn([](AuthSessionService& self) -> core::Task<void> {
    const SessionLock lock = co_await self.session_.lock();
    co_await self.recoverAndRefresh(lock);
  }(*this));
}

core::Task<bool> AuthSessionService::isAuthenticated() {
  (void)co_await started_;
  const SessionLock lock = co_await session_.lock();
  const auto current = co_await loadCurrentSession(lock);
  co_return current.session && !current.session->accessToken().empty();
}

core::Task<std::optional<UserInfo>> AuthSessionService::getCurrentUserInfo() {
  (void)co_await started_;
  CurrentSession current;
  {
    const SessionLock lock = co_await session_.lock();
    current = co_await loadCurrentSession(lock);
  }
  if (!current.session || current.session->accessToken().empty()) {
    co_return std::nullopt;
  }
  const auto user = co_await fetchUser(current.session->accessToken());
  if (!user || !user->is_object()) {
    co_return std::nullopt;
  }
  co_return userInfoFrom(*user);
}

core::Task<void> AuthSessionService::beginOAuthSignInWithRedirect(std::string redirectUrl) {
  (void)co_await started_;
  // Only this program knows the verifier, so only a code it asked for completes
  // a sign-in: a page or process cannot sign it in to an account of its own.
  auto verifier = makeCodeVerifier();
  if (!verifier) {
    throw core::NamedError("AuthPKCEError", verifier.error());
  }
  {
    // A new sign-in replaces the verifier of any earlier one.
    auto guard = co_await verifierLock_.lock();
    const CodeVerifierRecord record{*verifier, loop_.now()};
    auto saved = co_await credentials_.set(codeVerifierKey(storageKey_),
                                           codeVerifierText(record.verifier, *record.createdAt));
    if (!saved) {
      throw core::NamedError("AuthStorageError", "the sign-in could not be prepared: " + saved.error());
    }
    scheduleVerifierExpiry(record);
  }
  const std::string url = api_.authorizeUrl(redirectUrl, codeChallengeFor(*verifier));
  if (auto opened = opener_.open(url); !opened) {
    throw std::runtime_error(opened.error());
  }
}

core::Task<void> AuthSessionService::beginOAuthSignIn() {
  co_await beginOAuthSignInWithRedirect(api_.settings().oauthRedirect);
}

core::Task<void> AuthSessionService::signInWithPassword(std::string email, std::string password) {
  (void)co_await started_;
  const SessionLock lock = co_await session_.lock();
  auto answer = co_await api_.passwordGrant(std::move(email), std::move(password));
  if (!answer) {
    throw answer.error();
  }
  const auto session = sessionFromGrant(*answer, loop_.now());
  if (!session) {
    throw AuthError("AuthInvalidTokenResponseError", "Auth session or user missing", 500);
  }
  co_await saveSession(*session);
  notify(true);
}

core::Task<bool> AuthSessionService::handleAuthCallback(std::string url) {
  try {
    (void)co_await started_;
    const auto parts = splitUrl(url);
    if (!parts) {
      co_return false;
    }
    const auto query = parseFormPairs(parts->query);
    const auto code = query.find("code");
    if (code == query.end() || code->second.empty()) {
      if (query.contains("access_token") || parseFormPairs(parts->fragment).contains("access_token")) {
        console_.line("a sign-in callback carried tokens instead of a code; it was refused");
      }
      co_return false;
    }
    const SessionLock lock = co_await session_.lock();
    std::optional<CodeVerifierRecord> verifier;
    {
      auto verifierGuard = co_await verifierLock_.lock();
      verifier = co_await loadVerifier();
    }
    if (!verifier) {
      console_.line("a sign-in callback arrived while no browser sign-in was under way; it was ignored");
      co_return false;
    }
    // A refused exchange keeps the verifier: a stale tab or any local process
    // calling the listener with a wrong code must not cancel the sign-in under way.
    auto answer = co_await api_.codeExchange(code->second, verifier->verifier);
    if (!answer) {
      console_.line("the sign-in code could not be exchanged",
                    OrderedJson{{"error", answer.error().what()}, {"status", answer.error().status()}});
      co_return false;
    }
    const auto session = sessionFromGrant(*answer, loop_.now());
    if (!session) {
      console_.line("the sign-in code was exchanged but the answer carried no session");
      co_return false;
    }
    co_await saveSession(*session);
    {
      auto verifierGuard = co_await verifierLock_.lock();
      co_await forgetVerifier(verifier->verifier);
    }
    notify(true);
    co_return true;
  } catch (const std::exception& e) {
    console_.line("the sign-in callback failed", OrderedJson{{"error", e.what()}});
  }
  co_return false;
}

core::Task<void> AuthSessionService::signOut() {
  (void)co_await started_;
  const SessionLock lock = co_await session_.lock();
  const auto current = co_await loadCurrentSession(lock);
  if (current.error && !current.error->sessionMissing()) {
    throw *current.error;
  }
  if (current.session && !current.session->accessToken().empty()) {
    auto out = co_await api_.signOut(current.session->accessToken());
    if (!out && !ignorableOnSignOut(out.error())) {
      throw out.error();
    }
  }
  co_await removeSession();
  {
    auto verifierGuard = co_await verifierLock_.lock();
    co_await forgetVerifier();
  }
  notify(false);
}

core::Task<std::optional<std::string>> AuthSessionService::getValidAccessToken() {
  (void)co_await started_;
  CurrentSession current;
  {
    const SessionLock lock = co_await session_.lock();
    current = co_await loadCurrentSession(lock);
  }
  if (!current.session || !current.session->hasUser()) {
    co_return std::nullopt;
  }
  const SessionRecord session = *current.session;
  const std::string token = session.accessToken();
  if (!token.empty()) {
    const auto user = co_await fetchUser(token);
    if (user && user->is_object() && (!session.expiresAt() || outlives20Seconds(session))) {
      co_return token;
    }
    if (!user && user.error().sessionMissing()) {
      co_return std::nullopt;  // the service ended this session: its token is worth nothing
    }
  }
  if (auto refreshed = co_await forcedRefresh(); refreshed && !refreshed->accessToken().empty()) {
    co_return refreshed->accessToken();
  }
  if (!session.expiresAt() || outlives20Seconds(session)) {
    co_return token;
  }
  if (auto again = co_await forcedRefresh(); again && !again->accessToken().empty()) {
    co_return again->accessToken();
  }
  co_return std::nullopt;
}

core::Task<std::optional<std::string>> AuthSessionService::refreshAccessToken() {
  (void)co_await started_;
  auto refreshed = co_await forcedRefresh();
  if (!refreshed || refreshed->accessToken().empty()) {
    co_return std::nullopt;
  }
  co_return refreshed->accessToken();
}

}  // namespace gbx::ui
