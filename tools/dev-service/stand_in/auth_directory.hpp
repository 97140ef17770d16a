#pragma once
// The auth service's accounts and sessions as GoTrue keeps them, and its REST
// answers under /auth/v1: the password, refresh-token and PKCE grants, the
// current user and sign-out, with its status codes and error bodies
// ({"code","error_code","msg"}). Access tokens are HS256 JWTs with real expiry;
// refresh tokens are single-use and kept only as hashes; passwords only as
// salted hashes. Not thread-safe: the owner serialises every call.
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace gbx::standin {

struct AuthUser {
  std::string id;
  std::string email;         // lower-cased
  std::string passwordHash;  // empty: the account cannot sign in with a password
  Json userMetadata = Json::object();
  std::string provider = "email";
};

// One request to the REST API, as the HTTP server received it.
struct AuthCall {
  std::string method;
  std::string path;                          // "/auth/v1/token" and so on
  std::map<std::string, std::string> query;  // grant_type, scope
  std::optional<std::string> apikey;         // nullopt when the header is absent
  std::string authorization;                 // "" when absent
  std::string body;
};

struct AuthAnswer {
  int status = 200;
  Json body;  // not sent with 204
};

// Who a verified access token stands for.
struct Caller {
  std::string userId;
  std::string email;
  std::string sessionId;
};

class AuthDirectory {
 public:
  using Clock = std::function<std::int64_t()>;  // milliseconds since the Unix epoch

  struct Options {
    std::string anonKey;
    std::string jwtSecret;
    std::int64_t accessTokenSeconds = 3600;
    Clock clock;  // the system clock when empty
    int passwordHashIterations = 100'000;
    std::string issuer;                      // the "iss" claim, left out when empty
    std::int64_t codeLifetimeSeconds = 300;  // a PKCE code must be exchanged within this
  };

  explicit AuthDirectory(Options options);

  // The answer to a request under /auth/v1 (every path but the browser's authorize page).
  [[nodiscard]] AuthAnswer answer(const AuthCall& call);
  // The caller an "Authorization: Bearer <access token>" header stands for:
  // signature, expiry and a session still open are checked; else the refusal.
  [[nodiscard]] std::expected<Caller, AuthAnswer> authenticate(std::string_view authorization) const;

  // Adds an account, or replaces the one with the same email; gives its id.
  // Without a password the account signs in only through the browser.
  std::string addUser(const std::string& email, const std::optional<std::string>& password,
                      Json userMetadata = Json::object(), std::string id = "",
                      std::string provider = "email");
  [[nodiscard]] const AuthUser* findUser(std::string_view email) const;
  // Starts a session as a password grant would, without a request.
  Json issueSession(const std::string& email, std::optional<std::int64_t> accessSeconds = std::nullopt);
  // Records a browser sign-in of the account bound to this PKCE challenge and
  // gives the one-time code the browser is redirected with.
  std::string mintCode(const std::string& email, const std::string& codeChallenge,
                       const std::string& method = "s256");
  // Ends every session of the account, as a sign-out elsewhere would.
  void endSessionsOf(const std::string& email);
  // Refresh tokens presented again after they were spent.
  [[nodiscard]] int reusedRefreshTokens() const { return reused_; }

  // Accounts, sessions and refresh-token hashes, for keeping them on disk.
  [[nodiscard]] Json snapshot() const;
  // Replaces the state with a snapshot; throws std::runtime_error when it does not parse.
  void restore(const Json& snapshot);
  // Changes whenever something a snapshot holds changed.
  [[nodiscard]] std::uint64_t generation() const { return generation_; }

  [[nodiscard]] std::int64_t nowMs() const;

 private:
  struct Session {
    std::string userId;
    bool active = true;
  };
  struct RefreshToken {
    std::string sessionId;
    bool spent = false;
  };
  struct Flow {
    std::string userId;
    std::string challenge;
    std::string method;
    std::int64_t createdMs = 0;
  };

  AuthAnswer tokenGrant(const AuthCall& call);
  AuthAnswer passwordGrant(const Json& body);
  AuthAnswer refreshGrant(const Json& body);
  AuthAnswer pkceGrant(const Json& body);
  AuthAnswer logout(const Caller& caller, const std::string& scope);
  [[nodiscard]] const AuthUser* userById(const std::string& id) const;
  [[nodiscard]] Json userJson(const AuthUser& user) const;
  Json newTokens(const AuthUser& user, const std::string& sessionId, std::int64_t accessSeconds);
  Json startSession(const AuthUser& user, std::int64_t accessSeconds);

  Options options_;
  std::map<std::string, AuthUser> users_;              // by lower-cased email
  std::map<std::string, Session> sessions_;            // by session id
  std::map<std::string, RefreshToken> refreshTokens_;  // by base64url(SHA-256(token))
  std::map<std::string, Flow> flows_;                  // by code
  int reused_ = 0;
  std::uint64_t generation_ = 0;
};

// The auth service's error body.
[[nodiscard]] Json authErrorBody(int status, const std::string& errorCode, const std::string& message);
// Lower-cased ASCII letters; other bytes as they are (GoTrue's email matching).
[[nodiscard]] std::string asciiLower(std::string_view text);

}  // namespace gbx::standin
