/*
 * Runs sign-in, sign-out and token supply for one user's session on the event loop. A start-up
 * task recovers the stored session, and the public coroutines wait for it before doing their own
 * work. Direct reads and saves of state_ take a SessionLock, which keeps a read and the save that
 * follows it together. verifier_ carries a browser sign-in from opening the page to its callback,
 * handlers hear changes through notify, and alive_ tells callbacks that outlive the object to
 * leave it alone.
 */
#include "ui/session/auth_session_service.hpp"

#include <algorithm>

#include "core/spawn.hpp"
#include "ui/session/pkce.hpp"
#include "ui/session/url_text.hpp"

namespace gbx::ui {
namespace {

// In these cases the service no longer accepts the session or token, so the local sign-out may go
// ahead. A 500 or a lost connection is not among them.
bool ignorableOnSignOut(const AuthError& e) {
  return e.sessionMissing() ||
         (e.apiError() && (e.status() == 401 || e.status() == 403 || e.status() == 404));
}

}  // namespace

// settings is moved into api_, so the storage key must be read from api_.settings(). For this api_
// has to be declared ahead of storageKey_.
AuthSessionService::AuthSessionService(core::EventLoop& loop, platform::HttpClient& http,
                                       platform::CredentialStore& credentials, platform::Opener& opener,
                                       AuthSettings settings, core::Console& console)
    : loop_(loop),
      opener_(opener),
      console_(console),
      api_(http, std::move(settings)),
      storageKey_(storageKeyFor(api_.settings().supabaseUrl)),
      state_(loop, api_, credentials, storageKey_, console, [this](bool signedIn) { notify(signedIn); }),
      verifier_(loop, credentials, storageKey_, console),
      ticks_(loop, state_) {
  started_ = core::SharedTask<bool>(loop_, startUp());
  // Start-up runs from the loop, so handlers added right after construction hear
  // its notifications.
  loop_.post([started = started_, alive = alive_] {
    // The callback may run after the object is gone, so it holds its own copies of both handles
    // and checks the flag first.
    if (*alive) {
      started.start();
    }
  });
}

AuthSessionService::~AuthSessionService() {
  *alive_ = false;
}

// Start-up, both sign-ins and signOut call this while holding the session lock, so a handler may
// start work that needs the lock but must not block until it is done.
void AuthSessionService::notify(bool signedIn) {
  // The copied shared pointers keep a handler alive when it is removed during the round; it is
  // still called in that round.
  const auto handlers = handlers_;  // a handler may add or remove handlers
  for (const auto& handler : handlers) {
    (*handler)(signedIn);
  }
}

core::Task<bool> AuthSessionService::startUp() {
  co_await verifier_.resume();
  {
    const SessionLock lock = co_await state_.lock();
    co_await state_.recover(lock);
  }
  {
    const SessionLock lock = co_await state_.lock();
    const auto current = co_await state_.current(lock);
    notify(current.session && !current.session->accessToken().empty());
  }
  // The page may have been hidden while start-up was waiting; the ticks then start when it is
  // shown again.
  if (visible_) {
    ticks_.start();
  }
  co_return true;
}

core::Task<AuthResult> AuthSessionService::fetchUser(std::string accessToken) {
  // A copy is passed on, since the token is needed below to say which session ended.
  auto user = co_await api_.currentUser(accessToken);
  if (!user && user.error().sessionMissing()) {
    // The service no longer knows this session: the user is signed out. A
    // browser sign-in under way keeps its verifier.
    co_await state_.endIfStill(std::move(accessToken));
  }
  co_return user;
}

core::Task<void> AuthSessionService::ready() {
  (void)co_await started_;
}

std::function<void()> AuthSessionService::onAuthenticationStateChanged(const AuthStateHandler& handler) {
  // The same pointer is kept only once, so after two registrations the first removal ends both.
  if (std::ranges::find(handlers_, handler) == handlers_.end()) {
    handlers_.push_back(handler);
  }
  return [this, alive = alive_, handler] {
    if (*alive) {
      std::erase(handlers_, handler);
    }
  };
}

// Each call makes a new pointer, so a function registered twice this way is called twice.
std::function<void()> AuthSessionService::onAuthenticationStateChanged(std::function<void(bool)> handler) {
  return onAuthenticationStateChanged(std::make_shared<const std::function<void(bool)>>(std::move(handler)));
}

void AuthSessionService::setPageVisible(bool visible) {
  // A repeated value must not start another recovery.
  if (visible == visible_) {
    return;
  }
  visible_ = visible;
  if (!visible) {
    ticks_.stop();
    return;
  }
  if (!started_.done()) {
    return;  // start-up starts the ticks itself when it ends
  }
  ticks_.start();
  // The state is a parameter, not a capture: parameters live in the coroutine's frame, while
  // captures would vanish with the temporary lambda as the coroutine still waits for the lock.
  core::spawn([](SessionState& state) -> core::Task<void> {
    const SessionLock lock = co_await state.lock();
    co_await state.recover(lock);
  }(state_));
}

core::Task<bool> AuthSessionService::isAuthenticated() {
  (void)co_await started_;
  const SessionLock lock = co_await state_.lock();
  const auto current = co_await state_.current(lock);
  co_return current.session && !current.session->accessToken().empty();
}

core::Task<std::optional<UserInfo>> AuthSessionService::getCurrentUserInfo() {
  (void)co_await started_;
  // Declared outside the block so that the lock is released before the request; a slow user lookup
  // then holds up no other session work.
  SessionState::Current current;
  {
    const SessionLock lock = co_await state_.lock();
    current = co_await state_.current(lock);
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
  // A new sign-in replaces the verifier of any earlier one.
  co_await verifier_.replace(*verifier);
  // The verifier is stored before the page opens, so that even a quick callback finds it. Only its
  // challenge goes into the address.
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
  // The lock is held across the request, so no other holder can save a session between this answer
  // and its save.
  const SessionLock lock = co_await state_.lock();
  auto answer = co_await api_.passwordGrant(std::move(email), std::move(password));
  if (!answer) {
    throw answer.error();
  }
  const auto session = sessionFromGrant(*answer, loop_.now());
  if (!session) {
    throw AuthError("AuthInvalidTokenResponseError", "Auth session or user missing", 500);
  }
  co_await state_.save(lock, *session);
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
    // Only a code in the query can complete a sign-in. Tokens are looked for just to choose the
    // console line.
    if (code == query.end() || code->second.empty()) {
      if (query.contains("access_token") || parseFormPairs(parts->fragment).contains("access_token")) {
        console_.line("a sign-in callback carried tokens instead of a code; it was refused");
      }
      co_return false;
    }
    // Held until the verifier is forgotten, so a second callback waits here and does not exchange
    // the same code at the same time.
    const SessionLock lock = co_await state_.lock();
    const std::optional<CodeVerifierRecord> verifier = co_await verifier_.current();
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
    // The save comes first: if it throws, the verifier is not forgotten and no handler hears of a
    // sign-in.
    co_await state_.save(lock, *session);
    // The verifier used is named because starting a browser sign-in takes no session lock, so a
    // newer one may have been stored during the exchange.
    co_await verifier_.forget(verifier->verifier);
    notify(true);
    co_return true;
  } catch (const std::exception& e) {
    console_.line("the sign-in callback failed", OrderedJson{{"error", e.what()}});
  }
  co_return false;
}

core::Task<void> AuthSessionService::signOut() {
  (void)co_await started_;
  const SessionLock lock = co_await state_.lock();
  const auto current = co_await state_.current(lock);
  // A session that could not be read or renewed stops the sign-out before anything is removed; a
  // missing one does not.
  if (current.error && !current.error->sessionMissing()) {
    throw *current.error;
  }
  if (current.session && !current.session->accessToken().empty()) {
    auto out = co_await api_.signOut(current.session->accessToken());
    // A failure such as a lost connection leaves the stored session in place, and the caller gets
    // the error.
    if (!out && !ignorableOnSignOut(out.error())) {
      throw out.error();
    }
  }
  co_await state_.remove(lock);
  co_await verifier_.forget();
  notify(false);
}

// Tries in order the present token after a user lookup, a forced refresh, the old token if it has
// time left, and one more refresh. The lock is released before these steps.
core::Task<std::optional<std::string>> AuthSessionService::getValidAccessToken() {
  (void)co_await started_;
  SessionState::Current current;
  {
    const SessionLock lock = co_await state_.lock();
    current = co_await state_.current(lock);
  }
  if (!current.session || !current.session->hasUser()) {
    co_return std::nullopt;
  }
  const SessionRecord session = *current.session;
  const std::string token = session.accessToken();
  if (!token.empty()) {
    const auto user = co_await fetchUser(token);
    // A token the service accepts is still renewed when it is about to run out, for example with 5
    // seconds left. A session without an expiry needs only the lookup.
    if (user && user->is_object() && (!session.expiresAt() || state_.outlives20Seconds(session))) {
      co_return token;
    }
    if (!user && user.error().sessionMissing()) {
      co_return std::nullopt;  // the service ended this session: its token is worth nothing
    }
  }
  if (auto refreshed = co_await state_.forcedRefresh(); refreshed && !refreshed->accessToken().empty()) {
    co_return refreshed->accessToken();
  }
  // The refresh failed, perhaps for want of a connection; a session with enough time left is still
  // used, even when the lookup failed as well.
  if (!session.expiresAt() || state_.outlives20Seconds(session)) {
    co_return token;
  }
  // The old token is too close to its end to hand out, so a last refresh decides.
  if (auto again = co_await state_.forcedRefresh(); again && !again->accessToken().empty()) {
    co_return again->accessToken();
  }
  co_return std::nullopt;
}

// Goes straight to a refresh, without asking whether the present token still works; a failure
// gives nullopt, not the old token.
core::Task<std::optional<std::string>> AuthSessionService::refreshAccessToken() {
  (void)co_await started_;
  auto refreshed = co_await state_.forcedRefresh();
  if (!refreshed || refreshed->accessToken().empty()) {
    co_return std::nullopt;
  }
  co_return refreshed->accessToken();
}

}  // namespace gbx::ui
