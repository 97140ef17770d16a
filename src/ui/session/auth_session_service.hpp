#pragma once
// The user's session with the auth service: sign-in (browser with PKCE, or email
// and password), the stored session and its timed refresh, valid access tokens
// for the service client, sign-out, and notifications whenever the signed-in
// state may have changed. One object for the life of the page, on the main loop.
// The session itself is SessionState's, the browser sign-in's verifier
// SignInVerifier's and the timed refresh TimedRefresh's.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/console.hpp"
#include "core/event_loop.hpp"
#include "core/shared_task.hpp"
#include "platform/credentials/credential_store.hpp"
#include "platform/http/http.hpp"
#include "platform/opener/opener.hpp"
#include "ui/session/auth_api.hpp"
#include "ui/session/session_state.hpp"
#include "ui/session/sign_in_verifier.hpp"
#include "ui/session/timed_refresh.hpp"
#include "ui/session/token_provider.hpp"
#include "ui/session/user_info.hpp"

namespace gbx::ui {

using AuthStateHandler = std::shared_ptr<const std::function<void(bool)>>;

class AuthSessionService final : public TokenProvider {
 public:
  // http must carry the auth service's scope; console takes the service's
  // lines (never a token, code, verifier or password). Start-up (loading the
  // saved session) begins on the loop's next turn; the page counts as visible
  // until told otherwise.
  AuthSessionService(core::EventLoop& loop, platform::HttpClient& http,
                     platform::CredentialStore& credentials, platform::Opener& opener, AuthSettings settings,
                     core::Console& console);
  ~AuthSessionService() override;
  AuthSessionService(const AuthSessionService&) = delete;
  AuthSessionService& operator=(const AuthSessionService&) = delete;

  // Adds a handler (the same handler object only once); gives its remover.
  std::function<void()> onAuthenticationStateChanged(const AuthStateHandler& handler);
  std::function<void()> onAuthenticationStateChanged(std::function<void(bool)> handler);

  core::Task<bool> isAuthenticated();
  core::Task<std::optional<UserInfo>> getCurrentUserInfo();
  core::Task<void> beginOAuthSignInWithRedirect(std::string redirectUrl);
  core::Task<void> beginOAuthSignIn();
  core::Task<void> signInWithPassword(std::string email, std::string password);
  core::Task<bool> handleAuthCallback(std::string url);
  core::Task<void> signOut();
  core::Task<std::optional<std::string>> getValidAccessToken() override;
  core::Task<std::optional<std::string>> refreshAccessToken() override;

  // The shell calls this when the main window is shown or hidden: timed refresh
  // runs only while it is shown, and showing it again reloads the session.
  void setPageVisible(bool visible);

  [[nodiscard]] const std::string& storageKey() const { return storageKey_; }
  // Finished once the saved session has been loaded at start-up.
  [[nodiscard]] core::Task<void> ready();

 private:
  core::Task<bool> startUp();
  core::Task<AuthResult> fetchUser(std::string accessToken);
  void notify(bool signedIn);

  core::EventLoop& loop_;
  platform::Opener& opener_;
  core::Console& console_;
  AuthApi api_;
  std::string storageKey_;
  std::vector<AuthStateHandler> handlers_;
  SessionState state_;
  SignInVerifier verifier_;
  TimedRefresh ticks_;
  core::SharedTask<bool> started_;
  bool visible_ = true;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace gbx::ui
