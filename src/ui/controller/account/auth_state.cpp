#include "ui/controller/account/auth_state.hpp"

#include "ui/controller/text/user_label.hpp"

namespace gbx::ui {

bool AuthState::markSignedIn(std::uint64_t change, const std::string& label) {
  if (!isNewest(change)) {
    return false;
  }
  ctx_.setState([&label](AppState& s) {
    s.authChecked = true;
    s.isAuthenticated = true;
    s.signedInUserLabel = label;
    s.googleSignInError.clear();  // a later sign-out starts without the old failure
  });
  return true;
}

void AuthState::markSignedOut() {
  begin();
  ctx_.setState([](AppState& s) {
    s.authChecked = true;
    s.isAuthenticated = false;
    s.signedInUserLabel.clear();
  });
}

core::Task<std::string> AuthState::userLabel() {
  AuthSessionService& session = ctx_.services.session();
  co_return co_await getSignedInUserLabel([&session] { return session.getCurrentUserInfo(); });
}

}  // namespace gbx::ui
