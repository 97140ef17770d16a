#pragma once
// The user's session with the auth service: sign-in (browser with PKCE, or email
// and password), the stored session and its timed refresh, valid access tokens
// for the service client, sign-out, and notifications whenever the signed-in
// state may have changed. One object for the life of the page, on the main loop.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async_mutex.hpp"
#include "core/console.hpp"
#include "core/event_loop.hpp"
#include "core/shared_task.hpp"
#include "platform/credentials/credential_store.hpp"
#include "platform/http/http.hpp"
#include "platform/opener/opener.hpp"
#include "ui/session/auth_api.hpp"
#include "ui/session/code_verifier_record.hpp"
#include "ui/session/refresh_in_flight.hpp"
#include "ui/session/session_lock.hpp"
#include "ui/session/session_record.hpp"
#include "ui/session/token_provider.hpp"
#include "ui/session/user_info.hpp"

namespace gbx::ui {

using AuthStateHandler = std::shared_ptr<const std::function<void(bool)>>;

class AuthSessionService final : public TokenProvider {
 public:
  static constexpr std::chrono::milliseconds kExpiryMargin{90'000};
  static constexpr std::chrono::milliseconds kTick{30'000};
  static constexpr int kTickThreshold = 3;
  // How long a browser sign-in may take before its verifier is thrown away.
  static constexpr std::chrono::milliseconds kVerifierLifetime{600'000};

  // http must carry the auth service's scope; console takes the service's
  // lines (never a token, code, verifier or password). Start-up (loading the
  // stored session) begins on the loop's next turn; the page counts as visible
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
  // Finished once the stored session has been loaded at start-up.
  [[nodiscard]] core::Task<void> ready();

 private:
  struct CurrentSession {
    std::optional<SessionRecord> session;
    std::optional<AuthError> error;
  };

  // Start-up and showing the page again: load, refresh or announce the session.
  core::Task<void> recoverAndRefresh(const SessionLock& lock);
  core::Task<bool> startUp();
  // The stored session, refreshed first when it expires within the margin.
  core::Task<CurrentSession> loadCurrentSession(const SessionLock& lock);
  core::Task<std::optional<SessionRecord>> readStored();
  core::Task<void> saveSession(const SessionRecord& session);
  core::Task<void> removeSession();
  // The service no longer knows the session of this access token: sign out,
  // unless another session has been stored meanwhile.
  core::Task<void> endSessionIfStill(std::string accessToken);
  // One refresh grant at a time; callers with the same token during one share its outcome.
  core::Task<RefreshOutcome> callRefreshToken(const SessionLock& lock, std::string refreshToken);
  // Runs only as the refresh in flight (refreshing_), which is joined only under the lock.
  core::Task<RefreshOutcome> refreshWithRetries(std::string refreshToken);
  core::Task<std::optional<SessionRecord>> forcedRefresh();
  core::Task<AuthResult> fetchUser(std::string accessToken);
  [[nodiscard]] bool expiresWithinMargin(const SessionRecord& session) const;
  [[nodiscard]] bool outlives20Seconds(const SessionRecord& session) const;

  // The browser sign-in's verifier (verifierLock_ held). Loading drops one that
  // has expired or cannot be read and dates one an older build stored.
  core::Task<std::optional<CodeVerifierRecord>> loadVerifier();
  // Removes the stored verifier; with onlyIf, only while it is still that one.
  core::Task<void> forgetVerifier(std::optional<std::string> onlyIf = std::nullopt);
  [[nodiscard]] bool verifierExpired(std::int64_t createdAt) const;
  void scheduleVerifierExpiry(const CodeVerifierRecord& record);
  void cancelVerifierExpiry();

  void notify(bool signedIn);
  void startTicking();
  void stopTicking();
  void scheduleTick(std::chrono::milliseconds delay);
  core::Task<void> tick();

  core::EventLoop& loop_;
  platform::CredentialStore& credentials_;
  platform::Opener& opener_;
  core::Console& console_;
  AuthApi api_;
  std::string storageKey_;
  // Held by everything that reads the stored session to act on it, and by every refresh.
  SessionGate session_;
  // Only for the verifier, so starting a sign-in never waits behind a refresh.
  core::AsyncMutex verifierLock_;
  std::vector<AuthStateHandler> handlers_;
  core::SharedTask<bool> started_;
  RefreshInFlight refreshing_;
  bool visible_ = true;
  core::TimerId tickTimer_ = 0;
  core::TimerId verifierTimer_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace gbx::ui
