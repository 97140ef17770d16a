#include "support/fake_auth_service.hpp"

#include <httplib.h>

#include <algorithm>
#include <condition_variable>
#include <stdexcept>
#include <thread>
#include <variant>

#include "support/fake_auth_tokens.hpp"

namespace gbx::test {
namespace {

struct Session {
  std::string userId;
  bool active = true;
};

struct Flow {
  std::string userId;
  std::string challenge;
  std::string method;
};

struct ScriptEntry {
  std::string prefix;
  FakeAuthFailure failure;
  int remaining;
};

Json errorBody(int status, const std::string& code, const std::string& message) {
  return Json{{"code", status}, {"error_code", code}, {"msg", message}};
}

std::string lower(std::string s) {
  std::ranges::transform(s, s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

}  // namespace

std::string FakeAuthRequest::header(const std::string& lowerName) const {
  auto it = headers.find(lowerName);
  return it == headers.end() ? std::string() : it->second;
}

struct FakeAuthService::Impl {
  Options options;
  mutable std::mutex mutex;
  std::map<std::string, FakeAuthUser> users;                          // by email
  std::map<std::string, Session> sessions;                            // by session id
  std::map<std::string, std::pair<std::string, bool>> refreshTokens;  // token -> session id, spent
  std::map<std::string, Flow> flows;                                  // by code
  std::vector<ScriptEntry> script;
  std::condition_variable heldCv;
  bool holding = false;  // set by scripting a Hold, cleared by releaseHeld or stop
  std::vector<FakeAuthRequest> requests;
  int reused = 0;
  int port = 0;
  std::unique_ptr<httplib::Server> server;
  std::thread thread;

  std::int64_t nowMs() const {
    return options.clock ? options.clock()
                         : std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  }

  const FakeAuthUser* userById(const std::string& id) const {
    for (const auto& [email, user] : users) {
      if (user.id == id) {
        return &user;
      }
    }
    return nullptr;
  }

  Json userJson(const FakeAuthUser& user) const {
    return Json{{"id", user.id},
                {"aud", "authenticated"},
                {"role", "authenticated"},
                {"email", user.email},
                {"user_metadata", user.userMetadata},
                {"app_metadata", Json{{"provider", "email"}}}};
  }

  // Mutex held.
  Json newSessionLocked(const FakeAuthUser& user, const std::string& sessionId, std::int64_t accessSeconds) {
    const std::int64_t now = nowMs() / 1000;
    const std::int64_t exp = now + accessSeconds;
    const Json claims{{"sub", user.id},
                      {"email", user.email},
                      {"exp", exp},
                      {"iat", now},
                      {"session_id", sessionId},
                      {"role", "authenticated"},
                      {"aud", "authenticated"}};
    const std::string refresh = fakeRandomToken(16);
    refreshTokens[refresh] = {sessionId, false};
    return Json{{"access_token", signJwt(claims, options.jwtSecret)},
                {"token_type", "bearer"},
                {"expires_in", accessSeconds},
                {"expires_at", exp},
                {"refresh_token", refresh},
                {"user", userJson(user)}};
  }

  Json startSessionLocked(const FakeAuthUser& user, std::int64_t accessSeconds) {
    const std::string sessionId = fakeRandomToken(12);
    sessions[sessionId] = {user.id, true};
    return newSessionLocked(user, sessionId, accessSeconds);
  }

  // The user and session an access token stands for, or the answer refusing it.
  std::variant<std::pair<const FakeAuthUser*, std::string>, std::pair<int, Json>> authenticate(
      const httplib::Request& req) {
    const std::string authorization = req.get_header_value("Authorization");
    if (!authorization.starts_with("Bearer ")) {
      return std::pair{401, errorBody(401, "no_authorization", "This endpoint requires a Bearer token")};
    }
    auto claims = verifyJwt(authorization.substr(7), options.jwtSecret);
    if (!claims || !claims->contains("session_id")) {
      return std::pair{403, errorBody(403, "bad_jwt", "invalid JWT: unable to parse or verify signature")};
    }
    if (claims->value("exp", std::int64_t{0}) <= nowMs() / 1000) {
      return std::pair{
          403, errorBody(403, "bad_jwt",
                         "invalid JWT: unable to parse or verify signature, token has invalid claims: "
                         "token is expired")};
    }
    auto session = sessions.find(claims->value("session_id", ""));
    const FakeAuthUser* user = userById(claims->value("sub", ""));
    if (session == sessions.end() || !session->second.active || user == nullptr) {
      return std::pair{
          403, errorBody(403, "session_not_found", "Session from session_id claim in JWT does not exist")};
    }
    return std::pair{user, session->first};
  }

  std::pair<int, Json> token(const httplib::Request& req) {
    const Json body = Json::parse(req.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) {
      return {400, errorBody(400, "bad_json", "Could not parse request body as JSON")};
    }
    const std::string grant = req.get_param_value("grant_type");
    if (grant == "password") {
      auto user = users.find(body.value("email", ""));
      if (user == users.end() || user->second.password != body.value("password", "")) {
        return {400, errorBody(400, "invalid_credentials", "Invalid login credentials")};
      }
      return {200, startSessionLocked(user->second, options.accessTokenSeconds)};
    }
    if (grant == "refresh_token") {
      auto found = refreshTokens.find(body.value("refresh_token", ""));
      if (found == refreshTokens.end()) {
        return {400,
                errorBody(400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found")};
      }
      if (found->second.second) {
        ++reused;
        return {400, errorBody(400, "refresh_token_already_used", "Invalid Refresh Token: Already Used")};
      }
      found->second.second = true;
      auto session = sessions.find(found->second.first);
      const FakeAuthUser* user = session == sessions.end() ? nullptr : userById(session->second.userId);
      if (user == nullptr || !session->second.active) {
        return {400,
                errorBody(400, "session_not_found", "Session from session_id claim in JWT does not exist")};
      }
      return {200, newSessionLocked(*user, session->first, options.accessTokenSeconds)};
    }
    if (grant == "pkce") {
      const std::string code = body.value("auth_code", "");
      const std::string verifier = body.value("code_verifier", "");
      if (code.empty() || verifier.empty()) {
        return {400, errorBody(400, "validation_failed",
                               "invalid request: both auth code and code verifier should be non-empty")};
      }
      auto flow = flows.find(code);
      if (flow == flows.end()) {
        return {404, errorBody(404, "flow_state_not_found", "invalid flow state, no valid flow state found")};
      }
      const Flow state = flow->second;
      flows.erase(flow);  // a code is good for one exchange, right or wrong
      const std::string computed =
          lower(state.method) == "s256" ? fakeBase64Url(fakeSha256(verifier)) : verifier;
      if (computed != state.challenge) {
        return {403, errorBody(403, "bad_code_verifier",
                               "code challenge does not match previously saved code verifier")};
      }
      const FakeAuthUser* user = userById(state.userId);
      return {200, startSessionLocked(*user, options.accessTokenSeconds)};
    }
    return {400, errorBody(400, "unsupported_grant_type", "unsupported_grant_type")};
  }

  void handle(const httplib::Request& req, httplib::Response& res) {
    std::optional<FakeAuthFailure> failure;
    {
      std::lock_guard lock(mutex);
      FakeAuthRequest record{req.method, req.target, {}, req.body};
      for (const auto& [name, value] : req.headers) {
        record.headers[lower(name)] = value;
      }
      requests.push_back(std::move(record));
      for (auto& entry : script) {
        if (entry.remaining > 0 && req.target.starts_with(entry.prefix)) {
          --entry.remaining;
          failure = entry.failure;
          break;
        }
      }
    }
    if (failure && failure->kind == FakeAuthFailure::Kind::Delay) {
      std::this_thread::sleep_for(failure->delay);
      failure.reset();
    }
    if (failure && failure->kind == FakeAuthFailure::Kind::Hold) {
      std::unique_lock lock(mutex);
      heldCv.wait(lock, [this] { return !holding; });
      failure.reset();
    }
    if (failure && failure->kind == FakeAuthFailure::Kind::DropConnection) {
      // Headers go out, then the connection closes before the promised body.
      res.set_content_provider(64, "application/json",
                               [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
      return;
    }
    if (failure) {
      res.status = failure->status;
      if (failure->rawBody.empty()) {
        res.set_content(failure->body.dump(), "application/json");
      } else {
        res.set_content(failure->rawBody, "text/html");
      }
      return;
    }
    std::lock_guard lock(mutex);
    auto reply = [&](int status, const Json& body) {
      res.status = status;
      if (status != 204) {
        res.set_content(body.dump(), "application/json");
      }
    };
    if (req.get_header_value("apikey") != options.anonKey) {
      return reply(401, Json{{"message", "Invalid API key"}});
    }
    if (req.method == "POST" && req.path == "/auth/v1/token") {
      auto [status, body] = token(req);
      return reply(status, body);
    }
    auto who = authenticate(req);
    if (auto* refused = std::get_if<std::pair<int, Json>>(&who)) {
      return reply(refused->first, refused->second);
    }
    auto [user, sessionId] = std::get<0>(who);
    if (req.method == "GET" && req.path == "/auth/v1/user") {
      return reply(200, userJson(*user));
    }
    if (req.method == "POST" && req.path == "/auth/v1/logout") {
      for (auto& [id, session] : sessions) {
        if (session.userId == user->id) {
          session.active = false;
        }
      }
      return reply(204, Json());
    }
    reply(404, errorBody(404, "not_found", "no such endpoint"));
  }

  void start() {
    server = std::make_unique<httplib::Server>();
    server->set_keep_alive_max_count(1);  // stopping never waits on an idle connection
    auto handler = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
    server->Get(".*", handler).Post(".*", handler).Put(".*", handler).Delete(".*", handler);
    if (port == 0) {
      port = server->bind_to_any_port("127.0.0.1");
    } else if (!server->bind_to_port("127.0.0.1", port)) {
      throw std::runtime_error("fake auth service could not bind port " + std::to_string(port));
    }
    thread = std::thread([s = server.get()] { s->listen_after_bind(); });
    while (!server->is_running()) {
      std::this_thread::yield();
    }
  }

  void stop() {
    {
      std::lock_guard lock(mutex);
      holding = false;
    }
    heldCv.notify_all();
    if (thread.joinable()) {
      server->stop();
      thread.join();
    }
  }
};

FakeAuthService::FakeAuthService(Options options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
  impl_->port = impl_->options.port;
  impl_->start();
}

FakeAuthService::~FakeAuthService() {
  impl_->stop();
}

std::string FakeAuthService::url() const {
  return "http://127.0.0.1:" + std::to_string(impl_->port);
}
int FakeAuthService::port() const {
  return impl_->port;
}
const FakeAuthService::Options& FakeAuthService::options() const {
  return impl_->options;
}

std::string FakeAuthService::addUser(FakeAuthUser user) {
  std::lock_guard lock(impl_->mutex);
  if (user.id.empty()) {
    user.id = "user-" + std::to_string(impl_->users.size() + 1) + "-" + fakeRandomToken(6);
  }
  const std::string id = user.id;
  impl_->users[user.email] = std::move(user);
  return id;
}

Json FakeAuthService::issueSession(const std::string& email, std::optional<std::int64_t> accessSeconds) {
  std::lock_guard lock(impl_->mutex);
  return impl_->startSessionLocked(impl_->users.at(email),
                                   accessSeconds.value_or(impl_->options.accessTokenSeconds));
}

std::string FakeAuthService::mintCode(const std::string& email, const std::string& codeChallenge,
                                      const std::string& method) {
  std::lock_guard lock(impl_->mutex);
  const std::string code = fakeRandomToken(16);
  impl_->flows[code] = {impl_->users.at(email).id, codeChallenge, method};
  return code;
}

void FakeAuthService::endSessionsOf(const std::string& email) {
  std::lock_guard lock(impl_->mutex);
  const std::string id = impl_->users.at(email).id;
  for (auto& [sessionId, session] : impl_->sessions) {
    if (session.userId == id) {
      session.active = false;
    }
  }
}

void FakeAuthService::script(const std::string& targetPrefix, FakeAuthFailure failure, int count) {
  std::lock_guard lock(impl_->mutex);
  if (failure.kind == FakeAuthFailure::Kind::Hold) {
    impl_->holding = true;
  }
  impl_->script.push_back({targetPrefix, std::move(failure), count});
}

void FakeAuthService::releaseHeld() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->holding = false;
  }
  impl_->heldCv.notify_all();
}

void FakeAuthService::clearScript() {
  std::lock_guard lock(impl_->mutex);
  impl_->script.clear();
}

std::vector<FakeAuthRequest> FakeAuthService::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

int FakeAuthService::countRequests(const std::string& targetPrefix) const {
  std::lock_guard lock(impl_->mutex);
  return static_cast<int>(std::ranges::count_if(
      impl_->requests, [&](const FakeAuthRequest& r) { return r.target.starts_with(targetPrefix); }));
}

void FakeAuthService::clearRequests() {
  std::lock_guard lock(impl_->mutex);
  impl_->requests.clear();
}

int FakeAuthService::reusedRefreshTokens() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->reused;
}

void FakeAuthService::stop() {
  impl_->stop();
}
void FakeAuthService::restart() {
  impl_->stop();
  impl_->start();
}

}  // namespace gbx::test
