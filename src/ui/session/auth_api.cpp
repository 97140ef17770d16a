/*
 * Makes the requests to the auth service through one coroutine, send. The grants, the user lookup
 * and the sign-out choose only method, path, bearer and body; send adds the headers, awaits the
 * HTTP client and returns JSON or an AuthError, so callers must check the expected before using
 * it. authorizeUrl sends nothing and only builds an address.
 */
#include "ui/session/auth_api.hpp"

#include <vector>

#include "ui/session/url_text.hpp"

namespace gbx::ui {

AuthApi::AuthApi(platform::HttpClient& http, AuthSettings settings)
    : http_(http), settings_(std::move(settings)) {
  base_ = settings_.supabaseUrl;
  // Trailing slashes are dropped so that the joined address has a single one: "host//" becomes
  // "host/auth/v1".
  while (!base_.empty() && base_.back() == '/') {
    base_.pop_back();
  }
  base_ += "/auth/v1";
}

core::Task<AuthResult> AuthApi::send(std::string method, std::string pathAndQuery,
                                     std::optional<std::string> bearer, std::optional<Json> body,
                                     bool readAnswer) {
  // What this request carries that no error text may repeat.
  std::vector<std::string> secrets;
  if (bearer) {
    secrets.push_back(*bearer);
  }
  if (body) {
    // These are the secret fields of the grants below. A new grant with another secret field must
    // add its name here, or an echoed value would stay in the error text.
    for (const char* field : {"password", "refresh_token", "auth_code", "code_verifier"}) {
      if (const auto it = body->find(field); it != body->end() && it->is_string()) {
        secrets.push_back(it->get<std::string>());
      }
    }
  }
  platform::HttpRequest request;
  request.method = std::move(method);
  request.url = base_ + pathAndQuery;
  // Without a user's token the anonymous key serves as the bearer too.
  request.headers = {{"apikey", settings_.supabaseAnonKey},
                     {"Authorization", "Bearer " + bearer.value_or(settings_.supabaseAnonKey)},
                     {"X-Supabase-Api-Version", "2024-01-01"},
                     {"X-Client-Info", settings_.clientInfo}};
  if (body) {
    request.headers.emplace_back("Content-Type", "application/json;charset=UTF-8");
    request.body = body->dump();
  }
  auto answer = co_await http_.send(std::move(request));
  if (!answer) {
    // No answer came, so the error has status 0 and counts as retryable.
    co_return std::unexpected(withoutSecrets(networkError(answer.error()), secrets));
  }
  if (!answer->ok()) {
    co_return std::unexpected(withoutSecrets(errorFromAnswer(*answer), secrets));
  }
  // A success without content gives a null Json, so callers that need fields must check for an
  // object first.
  if (!readAnswer || answer->status == 204 || answer->body.empty()) {
    co_return Json();
  }
  // The false argument turns parse exceptions off; text that is not JSON comes back as a discarded
  // value instead.
  Json parsed = Json::parse(answer->body, nullptr, false);
  if (parsed.is_discarded()) {
    // The service said yes but what arrived cannot be read: garbled on the way,
    // so worth another try, never a verdict on the session.
    co_return std::unexpected(unreadableAnswerError(answer->status));
  }
  co_return parsed;
}

// Not a coroutine itself: it returns send's task, whose by-value parameters keep the request's
// data alive after this call has ended. The other grants and currentUser work the same way.
core::Task<AuthResult> AuthApi::passwordGrant(std::string email, std::string password) {
  Json body{{"email", std::move(email)},
            {"password", std::move(password)},
            {"gotrue_meta_security", Json::object()}};
  return send("POST", "/token?grant_type=password", std::nullopt, std::move(body));
}

core::Task<AuthResult> AuthApi::refreshGrant(std::string refreshToken) {
  return send("POST", "/token?grant_type=refresh_token", std::nullopt,
              Json{{"refresh_token", std::move(refreshToken)}});
}

core::Task<AuthResult> AuthApi::codeExchange(std::string authCode, std::string codeVerifier) {
  return send("POST", "/token?grant_type=pkce", std::nullopt,
              Json{{"auth_code", std::move(authCode)}, {"code_verifier", std::move(codeVerifier)}});
}

core::Task<AuthResult> AuthApi::currentUser(std::string accessToken) {
  return send("GET", "/user", std::move(accessToken), std::nullopt);
}

core::Task<std::expected<void, AuthError>> AuthApi::signOut(std::string accessToken) {
  // The global scope asks the service to end the user's sessions on other devices as well, not
  // just this one.
  auto answer = co_await send("POST", "/logout?scope=global", std::move(accessToken), std::nullopt, false);
  if (!answer) {
    co_return std::unexpected(std::move(answer.error()));
  }
  co_return std::expected<void, AuthError>{};
}

// The page the browser opens. It must answer with a redirect to the provider:
// asked with skip_http_redirect, the auth service answers JSON instead, which a
// browser would only show.
std::string AuthApi::authorizeUrl(const std::string& redirectUrl, const std::string& codeChallenge) const {
  // The redirect address is percent-encoded because it is a value inside this query: a bare "&" in
  // it would start a new parameter. access_type=offline asks Google for a refresh token, and
  // prompt=consent for its consent page even when access was granted before.
  return base_ + "/authorize?provider=google&redirect_to=" + encodeUriComponent(redirectUrl) +
         "&code_challenge=" + codeChallenge +
         "&code_challenge_method=s256&access_type=offline&prompt=consent";
}

}  // namespace gbx::ui
