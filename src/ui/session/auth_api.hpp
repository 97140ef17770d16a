#pragma once
// The requests the program makes to the auth service's REST API (GoTrue), under
// the project URL + "/auth/v1", each with the anonymous key, the API version and
// the client's name; answers are turned into JSON or an AuthError.
#include <expected>
#include <optional>
#include <string>

#include "core/json.hpp"
#include "core/task.hpp"
#include "platform/http/http.hpp"
#include "ui/session/auth_error.hpp"
#include "ui/session/auth_settings.hpp"

namespace gbx::ui {

using AuthResult = std::expected<Json, AuthError>;

class AuthApi {
 public:
  AuthApi(platform::HttpClient& http, AuthSettings settings);

  core::Task<AuthResult> passwordGrant(std::string email, std::string password);
  core::Task<AuthResult> refreshGrant(std::string refreshToken);
  core::Task<AuthResult> codeExchange(std::string authCode, std::string codeVerifier);
  core::Task<AuthResult> currentUser(std::string accessToken);
  core::Task<std::expected<void, AuthError>> signOut(std::string accessToken);

  // The provider sign-in page the browser opens, carrying the PKCE challenge.
  [[nodiscard]] std::string authorizeUrl(const std::string& redirectUrl,
                                         const std::string& codeChallenge) const;

  [[nodiscard]] const AuthSettings& settings() const { return settings_; }

 private:
  // readAnswer false: any 2xx is success, whatever its body.
  core::Task<AuthResult> send(std::string method, std::string pathAndQuery, std::optional<std::string> bearer,
                              std::optional<Json> body, bool readAnswer = true);

  platform::HttpClient& http_;
  AuthSettings settings_;
  std::string base_;
};

}  // namespace gbx::ui
