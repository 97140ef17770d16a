#pragma once
// Sign-ins and sign-outs that do not start on the page's sign-in controls: the
// session's signed-in notifications, and the callback URLs that complete a
// browser sign-in (a deep link, a start-up link or the loopback listener).
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "core/task.hpp"
#include "ui/controller/account/account_panel.hpp"
#include "ui/controller/account/auth_state.hpp"
#include "ui/controller/context/controller_context.hpp"

namespace gbx::ui {

// What a sign-in sets going in the rooms above the account, handed down by whoever
// builds the parts.
struct AfterSignIn {
  std::function<core::Task<void>()> scanBacklog;
  std::function<void()> startWatcher;
  // A user has just signed in (not a session found at startup); may be empty.
  std::function<void()> signedIn;
};

class AuthChanges {
 public:
  AuthChanges(ControllerContext& ctx, AccountPanel& account, AuthState& auth, AfterSignIn after)
      : ctx_(ctx), account_(account), auth_(auth), after_(std::move(after)) {}

  void onAuthStateChanged(bool signedIn);
  core::Task<void> completeSignInFromCallback(std::string url);

 private:
  // The watcher starts after a sign-in when the user wants it started and it is not running.
  void startWatcherIfWanted();
  void announceSignedIn() const;

  ControllerContext& ctx_;
  AccountPanel& account_;
  AuthState& auth_;
  AfterSignIn after_;
};

// The URL without its query and fragment, as reports carry it.
[[nodiscard]] std::string withoutQueryAndFragment(std::string_view url);

// The callback URL carries the sign-in's answer: a code, tokens or an error.
[[nodiscard]] bool carriesSignInAnswer(std::string_view url);

}  // namespace gbx::ui
