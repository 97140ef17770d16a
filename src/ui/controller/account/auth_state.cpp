/*
 * Applies sign-ins and sign-outs to the state, refusing those that a newer change has overtaken.
 * For example, begin() hands out change 7, a sign-out moves changes_ to 8, and markSignedIn with 7
 * then returns false.
 */
#include "ui/controller/account/auth_state.hpp"

#include "ui/controller/text/user_label.hpp"

namespace gbx::ui {

bool AuthState::markSignedIn(const Change& change, const std::string& label) {
  if (!isNewest(change)) {
    return false;
  }
  ctx_.setState([&label](AppState& s) {
    s.authChecked = true;
    s.isAuthenticated = true;
    s.signedInUserLabel = label;
    s.googleSignInError.clear();             // a later sign-out starts without the old failure
    s.dialogs.browserSignInWaiting = false;  // the browser's part is done
  });
  return true;
}

bool AuthState::markSignedOut(const Change& change) {
  if (!isNewest(change)) {
    return false;
  }
  // Also advances the counter, so the same change cannot be applied a second time.
  markSignedOut();
  return true;
}

void AuthState::markSignedOut() {
  ++changes_;
  ctx_.setState([](AppState& s) {
    s.authChecked = true;
    s.isAuthenticated = false;
    s.signedInUserLabel.clear();
  });
}

core::Task<std::string> AuthState::userLabel() {
  // The lambda's reference stays valid because this coroutine's frame lives until the awaited
  // label is ready.
  AuthSessionService& session = ctx_.services.session();
  co_return co_await getSignedInUserLabel([&session] { return session.getCurrentUserInfo(); });
}

}  // namespace gbx::ui
