#include "ui/controller/account/auth_changes.hpp"

namespace gbx::ui {

std::string withoutQueryAndFragment(std::string_view url) {
  return std::string(url.substr(0, url.find_first_of("?#")));
}

bool carriesSignInAnswer(std::string_view url) {
  const auto start = url.find_first_of("?#");
  if (start == std::string_view::npos) {
    return false;
  }
  for (std::size_t at = start; at < url.size(); at = url.find_first_of("?#&", at + 1)) {
    const std::string_view field = url.substr(at + 1);
    for (const std::string_view name : {"code=", "error=", "access_token="}) {
      if (field.starts_with(name)) {
        return true;
      }
    }
    if (at == std::string_view::npos) {
      break;
    }
  }
  return false;
}

void AuthChanges::onAuthStateChanged(bool signedIn) {
  if (!signedIn) {
    auth_.markSignedOut();
    account_.clearSubscription();
    account_.showSignInReminder("auth-state");
    return;
  }
  // The session also says so on a token refresh: only a change from signed out is a sign-in.
  const bool wasSignedOut = !ctx_.state().isAuthenticated;
  ctx_.start([](AuthChanges& self, AuthState::Change change, bool fromSignedOut) -> core::Task<void> {
    const std::string label = co_await self.auth_.userLabel();
    if (self.auth_.markSignedIn(change, label)) {
      self.account_.startRefresh(refresh_context::authChange);
      if (fromSignedOut) {
        self.announceSignedIn();
      }
    }
  }(*this, auth_.begin(), wasSignedOut));
  account_.hideSignInReminder();
  ctx_.start(after_.scanBacklog());
  startWatcherIfWanted();
}

core::Task<void> AuthChanges::completeSignInFromCallback(std::string url) {
  if (url.empty()) {
    co_return;
  }
  bool signedIn = false;
  ReportedError error;
  try {
    signedIn = co_await ctx_.services.session().handleAuthCallback(url);
  } catch (...) {
    error = std::current_exception();
  }
  if (!signedIn) {
    ctx_.report("auth_callback_failed", error, OrderedJson{{"callbackUrl", withoutQueryAndFragment(url)}});
    // A URL that carried an answer (a code, tokens, an error) and still failed
    // ends the wait for the browser. The first URL of a loopback sign-in whose
    // answer follows in a second request (tokens in the fragment) does not.
    if (carriesSignInAnswer(url)) {
      ctx_.setState([](AppState& s) { s.dialogs.browserSignInWaiting = false; });
    }
    account_.showSignInReminder("auth-state");
    co_return;
  }
  const AuthState::Change change = auth_.begin();
  const std::string label = co_await auth_.userLabel();
  const bool wasSignedOut = !ctx_.state().isAuthenticated;
  if (!auth_.markSignedIn(change, label)) {
    co_return;
  }
  if (wasSignedOut) {
    announceSignedIn();
  }
  account_.hideSignInReminder();
  co_await after_.scanBacklog();
  account_.startRefresh(refresh_context::signIn);
  startWatcherIfWanted();
}

void AuthChanges::announceSignedIn() const {
  if (after_.signedIn) {
    after_.signedIn();
  }
}

void AuthChanges::startWatcherIfWanted() {
  const AppState& state = ctx_.state();
  if (state.watcherAutostart && !state.watcherRunning) {
    after_.startWatcher();
  }
}

}  // namespace gbx::ui
