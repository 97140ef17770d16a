#include "ui/controller/account/auth_changes.hpp"

namespace gbx::ui {

std::string withoutQueryAndFragment(std::string_view url) {
  return std::string(url.substr(0, url.find_first_of("?#")));
}

void AuthChanges::onAuthStateChanged(bool signedIn) {
  if (!signedIn) {
    auth_.markSignedOut();
    account_.clearSubscription();
    account_.showSignInReminder("auth-state");
    return;
  }
  ctx_.start([](AuthChanges& self, AuthState::Change change) -> core::Task<void> {
    const std::string label = co_await self.auth_.userLabel();
    if (self.auth_.markSignedIn(change, label)) {
      self.account_.startRefresh(refresh_context::authChange);
    }
  }(*this, auth_.begin()));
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
    account_.showSignInReminder("auth-state");
    co_return;
  }
  const AuthState::Change change = auth_.begin();
  const std::string label = co_await auth_.userLabel();
  if (!auth_.markSignedIn(change, label)) {
    co_return;
  }
  account_.hideSignInReminder();
  co_await after_.scanBacklog();
  account_.startRefresh(refresh_context::signIn);
  startWatcherIfWanted();
}

void AuthChanges::startWatcherIfWanted() {
  const AppState& state = ctx_.state();
  if (state.watcherAutostart && !state.watcherRunning) {
    after_.startWatcher();
  }
}

}  // namespace gbx::ui
