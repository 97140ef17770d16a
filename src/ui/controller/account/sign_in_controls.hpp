#pragma once
// The sign-in and sign-out controls: Google sign-in in the browser (the
// dashboard's button and the reminder's), the email sign-in dialog, and sign-out.
#include <exception>
#include <string>

#include "core/task.hpp"
#include "ui/controller/account/account_panel.hpp"
#include "ui/controller/account/auth_state.hpp"
#include "ui/controller/context/controller_context.hpp"
#include "ui/controller/context/message_router.hpp"

namespace gbx::ui {

class SignInControls {
 public:
  SignInControls(ControllerContext& ctx, MessageRouter& router, AccountPanel& account, AuthState& auth);

  // Opens the provider's sign-in page in the browser; the sign-in itself ends
  // later, when the browser's redirect comes back.
  core::Task<void> startGoogleSignIn();

  void openEmailSignIn();
  void closeEmailSignIn();
  // Ignored while a sign-in from the dialog is under way.
  void submitEmailSignIn(const std::string& email, const std::string& password);

  core::Task<void> signOut();

 private:
  // Reports the failure and shows the text under the sign-in buttons.
  void googleSignInFailed(const std::exception_ptr& error, std::string shown);
  core::Task<void> signInWithPassword(std::string email, std::string password);
  void emptyPasswordField();

  ControllerContext& ctx_;
  AccountPanel& account_;
  AuthState& auth_;
};

}  // namespace gbx::ui
