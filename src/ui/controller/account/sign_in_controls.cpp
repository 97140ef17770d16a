#include "ui/controller/account/sign_in_controls.hpp"

#include "core/text.hpp"
#include "ui/controller/text/error_message.hpp"

namespace gbx::ui {
namespace {

constexpr const char* kDefaultEmailError = "Invalid email or password.";

std::string fieldOf(const Json& message, const char* key) {
  const auto it = message.find(key);
  return it != message.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The dialog shows an error's own message, even an empty one; the caller then
// shows its fallback text.
std::string messageForDialog(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return errorMessage(error);
  }
}

}  // namespace

SignInControls::SignInControls(ControllerContext& ctx, MessageRouter& router, AccountPanel& account,
                               AuthState& auth)
    : ctx_(ctx), account_(account), auth_(auth) {
  router.onClick("signin-btn", [this] { ctx_.start(startGoogleSignIn()); });
  router.onClick("signin-reminder-signin", [this] {
    account_.hideSignInReminder();
    // Says where the sign-in went on, until the callback arrives or it fails.
    ctx_.setState([](AppState& s) { s.dialogs.browserSignInWaiting = true; });
    ctx_.start(startGoogleSignIn());
  });
  // Only stops waiting here: a sign-in the user still finishes in the browser counts.
  router.onClick("browser-signin-cancel",
                 [this] { ctx_.setState([](AppState& s) { s.dialogs.browserSignInWaiting = false; }); });
  router.onClick("signin-email-btn", [this] { openEmailSignIn(); });
  router.onClick("email-signin-cancel", [this] { closeEmailSignIn(); });
  router.onBackdrop("email-signin-overlay", [this] { closeEmailSignIn(); });
  router.onSubmit("email", [this](const Json& fields) {
    submitEmailSignIn(fieldOf(fields, "email"), fieldOf(fields, "password"));
  });
  router.onClick("signout-btn", [this] { ctx_.start(signOut()); });
}

core::Task<void> SignInControls::startGoogleSignIn() {
  ctx_.setState([](AppState& s) { s.googleSignInError.clear(); });
  // The host's answer is written for the user: why nothing can take the
  // browser's redirect (the sign-in port is taken, say). Then nothing is opened.
  auto redirect = ctx_.host.getOauthRedirectUrl();
  if (!redirect) {
    googleSignInFailed(std::make_exception_ptr(std::runtime_error(redirect.error())), redirect.error());
    co_return;
  }
  std::exception_ptr failure;
  try {
    co_await ctx_.services.session().beginOAuthSignInWithRedirect(std::move(*redirect));
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    googleSignInFailed(failure, "Google sign-in could not start: " + errorMessage(failure));
  }
}

void SignInControls::googleSignInFailed(const std::exception_ptr& error, std::string shown) {
  ctx_.report("sign_in_google_failed", error, OrderedJson{{"provider", "google"}});
  ctx_.setState([&shown](AppState& s) {
    s.googleSignInError = std::move(shown);
    s.dialogs.browserSignInWaiting = false;
  });
}

void SignInControls::emptyPasswordField() {
  ctx_.page.apply(Json::array({{{"op", "value"}, {"id", "password-signin-input"}, {"value", ""}}}));
}

void SignInControls::openEmailSignIn() {
  ctx_.setState([](AppState& s) {
    s.dialogs.emailErrorShown = false;
    s.dialogs.emailErrorText = kDefaultEmailError;
    s.dialogs.emailSignInOpen = true;
  });
  emptyPasswordField();
  // Selected whole, so typing the address again replaces it instead of adding to it.
  ctx_.page.apply(Json::array({{{"op", "select"}, {"id", "email-signin-input"}}}));
}

void SignInControls::closeEmailSignIn() {
  ctx_.setState([](AppState& s) { s.dialogs.emailSignInOpen = false; });
  emptyPasswordField();
}

void SignInControls::submitEmailSignIn(const std::string& email, const std::string& password) {
  // Enter in the password field submits even while "Sign in" is disabled.
  if (ctx_.state().dialogs.emailSubmitting) {
    return;
  }
  const std::string trimmed(core::trimJs(email));
  if (trimmed.empty() || password.empty()) {
    ctx_.setState([](AppState& s) {
      s.dialogs.emailErrorText = "Enter both email and password.";
      s.dialogs.emailErrorShown = true;
    });
    return;
  }
  ctx_.setState([](AppState& s) {
    s.dialogs.emailSubmitting = true;
    s.dialogs.emailErrorShown = false;
  });
  ctx_.start(signInWithPassword(trimmed, password));
}

core::Task<void> SignInControls::signInWithPassword(std::string email, std::string password) {
  std::exception_ptr failure;
  try {
    co_await ctx_.services.session().signInWithPassword(email, std::move(password));
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) {
    closeEmailSignIn();
    account_.hideSignInReminder();
  } else {
    ctx_.report("sign_in_email_failed", failure, OrderedJson{{"email", email}});
    std::string text = messageForDialog(failure);
    ctx_.setState([&text](AppState& s) {
      s.dialogs.emailErrorText = text.empty() ? "Sign-in failed." : text;
      s.dialogs.emailErrorShown = true;
    });
  }
  ctx_.setState([](AppState& s) { s.dialogs.emailSubmitting = false; });
}

core::Task<void> SignInControls::signOut() {
  try {
    co_await ctx_.services.session().signOut();
  } catch (...) {
    ctx_.report("sign_out_failed", std::current_exception());
    co_return;
  }
  auth_.markSignedOut();
  account_.showSignInReminder("auth-state");
}

}  // namespace gbx::ui
