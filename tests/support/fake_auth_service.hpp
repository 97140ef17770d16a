#pragma once
// An in-process stand-in for the hosted auth service's REST API (GoTrue) on
// 127.0.0.1 with a port chosen by the system: password, refresh-token and PKCE
// grants, the current user, sign-out, and the browser's authorize step. Access
// tokens are HS256 JWTs whose times come from a clock the caller controls;
// refresh tokens are single-use. The answers are the dev service's own
// (standin::AuthDirectory); tests script failures and read back every request.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"

namespace gbx::test {

struct FakeAuthUser {
  std::string email;
  std::string password;
  Json userMetadata = Json::object();
  std::string id;  // made up when empty
};

struct FakeAuthRequest {
  std::string method;
  std::string target;                          // path and query as sent
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string body;

  [[nodiscard]] std::string header(const std::string& lowerName) const;
};

// What a scripted answer does to the requests it matches.
struct FakeAuthFailure {
  // Status: answers status with body (or rawBody). Hold: the request waits until
  // releaseHeld(), then is served as usual.
  enum class Kind { Status, DropConnection, Delay, Hold };
  Kind kind = Kind::Status;
  int status = 503;
  Json body = Json{{"msg", "Service Unavailable"}};
  std::string rawBody;                 // sent as text/html instead of body when not empty
  std::chrono::milliseconds delay{0};  // Delay: real time, on the server's thread
};

// An answer of this status and body.
inline FakeAuthFailure failureAnswer(int status, Json body = Json{{"msg", "Service Unavailable"}}) {
  FakeAuthFailure f;
  f.status = status;
  f.body = std::move(body);
  return f;
}

class FakeAuthService {
 public:
  using Clock = std::function<std::int64_t()>;  // milliseconds since the Unix epoch

  struct Options {
    std::string anonKey = "fake-anon-key";
    std::string jwtSecret = "fake-auth-service-secret";
    std::int64_t accessTokenSeconds = 3600;
    Clock clock;   // the system clock when empty
    int port = 0;  // 0: chosen by the system
  };

  explicit FakeAuthService(Options options);
  ~FakeAuthService();
  FakeAuthService(const FakeAuthService&) = delete;
  FakeAuthService& operator=(const FakeAuthService&) = delete;

  // The project URL a client is configured with ("http://127.0.0.1:<port>").
  [[nodiscard]] std::string url() const;
  [[nodiscard]] int port() const;
  [[nodiscard]] const Options& options() const;

  // Adds a user and gives its id.
  std::string addUser(FakeAuthUser user);

  // Starts a session for a user as a password grant would, without a request,
  // with the access token expiring accessSeconds from the clock's now.
  Json issueSession(const std::string& email, std::optional<std::int64_t> accessSeconds = std::nullopt);

  // Acts as the browser after a provider sign-in: records a PKCE flow for the
  // user with this challenge and gives the one-time code it redirects with.
  std::string mintCode(const std::string& email, const std::string& codeChallenge,
                       const std::string& method = "s256");

  // Sign-out of every session of the user, as another device would do it.
  void endSessionsOf(const std::string& email);

  // The next count requests whose target starts with targetPrefix (e.g.
  // "/auth/v1/token?grant_type=refresh_token") meet failure.
  void script(const std::string& targetPrefix, FakeAuthFailure failure, int count = 1);
  void clearScript();
  // Lets held requests (and any that would be held later) go on.
  void releaseHeld();

  [[nodiscard]] std::vector<FakeAuthRequest> requests() const;
  [[nodiscard]] int countRequests(const std::string& targetPrefix) const;
  void clearRequests();
  // Refresh tokens presented more than once (a client spending a token twice).
  [[nodiscard]] int reusedRefreshTokens() const;

  // Stops answering (connections are refused) and starts again on the same port.
  void stop();
  void restart();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace gbx::test
