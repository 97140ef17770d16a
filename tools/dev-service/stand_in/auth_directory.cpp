/*
 * Plays the auth service in memory: accounts, sessions, refresh tokens and one-time codes, with
 * answer as the entry for requests. answer checks the API key, sends token requests to one of
 * three grants, and demands a valid access token for the rest. Each successful grant ends in
 * newTokens, which ties an access token and a refresh token to a session, and authenticate later
 * checks that session again, so ending it cuts off tokens already given out. snapshot and restore
 * carry the state across runs, and generation_ rises when what they save may have changed. No
 * method here takes a lock, so calls from several threads must be serialised by the caller.
 */
#include "dev-service/stand_in/auth_directory.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "dev-service/stand_in/password_hash.hpp"
#include "dev-service/stand_in/tokens.hpp"

namespace gbx::standin {
namespace {

// A version 4 UUID, the form GoTrue gives its user ids.
std::string newUserId() {
  const std::string raw = randomBytes(16);
  std::array<unsigned char, 16> b{};
  std::copy_n(raw.begin(), b.size(), b.begin());
  // Puts the version and variant bits in place and leaves the others random: 0xAB in byte 6
  // becomes 0x4B, and 0xFF in byte 8 becomes 0xBF.
  b[6] = static_cast<unsigned char>((b[6] & 0x0FU) | 0x40U);
  b[8] = static_cast<unsigned char>((b[8] & 0x3FU) | 0x80U);
  std::string out;
  for (std::size_t i = 0; i < b.size(); ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 give groups of 8-4-4-4-12 hex digits.
    if (i == 4 || i == 6 || i == 8 || i == 10) {
      out += '-';
    }
    std::array<char, 3> hex{};
    std::snprintf(hex.data(), hex.size(), "%02x", b[i]);
    out += hex.data();
  }
  return out;
}

// Refresh tokens are filed under their hash, so neither the map nor a snapshot holds one that
// could be presented. Lookups have to hash the received token in the same way.
std::string tokenKey(std::string_view refreshToken) {
  return base64Url(sha256(refreshToken));
}

// A text field of a request body; "" when absent or not text.
std::string textField(const Json& body, const char* key) {
  const auto it = body.find(key);
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

AuthAnswer refusal(int status, const std::string& code, const std::string& message) {
  return {status, authErrorBody(status, code, message)};
}

}  // namespace

Json authErrorBody(int status, const std::string& errorCode, const std::string& message) {
  return Json{{"code", status}, {"error_code", errorCode}, {"msg", message}};
}

std::string asciiLower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) {
    // Bytes from 0x80 up stay as they are, so the bytes of a UTF-8 character are not altered one
    // by one.
    return c < 0x80 ? static_cast<char>(std::tolower(c)) : static_cast<char>(c);
  });
  return out;
}

AuthDirectory::AuthDirectory(Options options) : options_(std::move(options)) {}

// The clock in the options, when set, replaces the system clock for lifetimes and expiry alike.
std::int64_t AuthDirectory::nowMs() const {
  if (options_.clock) {
    return options_.clock();
  }
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The map is keyed by email, so finding an id means walking through it. The pointer leads into
// users_ and must not be kept across restore, which replaces the map.
const AuthUser* AuthDirectory::userById(const std::string& id) const {
  for (const auto& [email, user] : users_) {
    if (user.id == id) {
      return &user;
    }
  }
  return nullptr;
}

const AuthUser* AuthDirectory::findUser(std::string_view email) const {
  const auto it = users_.find(asciiLower(email));
  return it == users_.end() ? nullptr : &it->second;
}

// This is what clients see of an account, so the password hash is left out.
Json AuthDirectory::userJson(const AuthUser& user) const {
  return Json{{"id", user.id},
              {"aud", "authenticated"},
              {"role", "authenticated"},
              {"email", user.email},
              {"user_metadata", user.userMetadata},
              {"app_metadata", Json{{"provider", user.provider}}}};
}

// An email that already exists is overwritten. If the id changes with it, sessions of the old id
// stop working, because userById no longer finds their owner; pass the old id to keep them.
// Without a password the hash stays empty, which passwordGrant refuses, so such an account signs
// in by other ways.
std::string AuthDirectory::addUser(const std::string& email, const std::optional<std::string>& password,
                                   Json userMetadata, std::string id, std::string provider) {
  AuthUser user;
  user.email = asciiLower(email);
  user.id = id.empty() ? newUserId() : std::move(id);
  user.passwordHash = password ? hashPassword(*password, options_.passwordHashIterations) : std::string();
  user.userMetadata = userMetadata.is_object() ? std::move(userMetadata) : Json::object();
  user.provider = std::move(provider);
  std::string userId = user.id;
  users_[user.email] = std::move(user);
  ++generation_;
  return userId;
}

// The session must already be in sessions_, or the tokens made here will be refused. Token times
// are in whole seconds while the clock runs in milliseconds: at 1700000000900 ms with a lifetime
// of 3600, iat is 1700000000 and exp is 1700003600.
Json AuthDirectory::newTokens(const AuthUser& user, const std::string& sessionId,
                              std::int64_t accessSeconds) {
  const std::int64_t now = nowMs() / 1000;
  const std::int64_t exp = now + accessSeconds;
  Json claims{{"sub", user.id},
              {"email", user.email},
              {"exp", exp},
              {"iat", now},
              {"session_id", sessionId},
              {"role", "authenticated"},
              {"aud", "authenticated"}};
  if (!options_.issuer.empty()) {
    claims["iss"] = options_.issuer;
  }
  const std::string refresh = randomToken(16);
  // Filed as unspent. The plain token exists only in the answer below and cannot be recovered
  // later.
  refreshTokens_[tokenKey(refresh)] = {sessionId, false};
  ++generation_;
  return Json{{"access_token", signJwt(claims, options_.jwtSecret)},
              {"token_type", "bearer"},
              {"expires_in", accessSeconds},
              {"expires_at", exp},
              {"refresh_token", refresh},
              {"user", userJson(user)}};
}

// The session is recorded before the tokens that name it. refreshGrant calls newTokens directly
// instead, so that a refresh stays in the same session.
Json AuthDirectory::startSession(const AuthUser& user, std::int64_t accessSeconds) {
  const std::string sessionId = newUserId();
  sessions_[sessionId] = {user.id, true};
  return newTokens(user, sessionId, accessSeconds);
}

// Gives out a session without a password check, for callers that have settled who the user is. An
// unknown email throws here, where the request handlers would answer with a refusal.
Json AuthDirectory::issueSession(const std::string& email, std::optional<std::int64_t> accessSeconds) {
  const AuthUser* user = findUser(email);
  if (user == nullptr) {
    throw std::out_of_range("no account " + email);
  }
  return startSession(*user, accessSeconds.value_or(options_.accessTokenSeconds));
}

// Binds a new code to the account and to the challenge that pkceGrant will compare with the
// verifier. generation_ is left alone because snapshot does not save codes.
std::string AuthDirectory::mintCode(const std::string& email, const std::string& codeChallenge,
                                    const std::string& method) {
  const AuthUser* user = findUser(email);
  if (user == nullptr) {
    throw std::out_of_range("no account " + email);
  }
  // Codes already past their lifetime are dropped here, so the map stays small.
  std::erase_if(flows_, [&](const auto& entry) {
    return nowMs() - entry.second.createdMs > options_.codeLifetimeSeconds * 1000;
  });
  std::string code = newUserId();
  flows_[code] = {user->id, codeChallenge, method, nowMs()};
  return code;
}

void AuthDirectory::endSessionsOf(const std::string& email) {
  const AuthUser* user = findUser(email);
  if (user == nullptr) {
    return;
  }
  // Sessions are marked as ended and not erased, so a refresh token of one is still found and
  // answered with session_not_found.
  for (auto& [id, session] : sessions_) {
    if (session.userId == user->id) {
      session.active = false;
    }
  }
  ++generation_;
}

// The order matters: the claims mean nothing until the signature has been verified, and the
// session is looked up from those claims. A valid signature is not enough, since the session must
// still be active and belong to the user named in sub.
std::expected<Caller, AuthAnswer> AuthDirectory::authenticate(std::string_view authorization) const {
  if (!authorization.starts_with("Bearer ")) {
    return std::unexpected(refusal(401, "no_authorization", "This endpoint requires a Bearer token"));
  }
  const auto claims = verifyJwt(authorization.substr(7), options_.jwtSecret);
  if (!claims || !claims->contains("session_id")) {
    return std::unexpected(refusal(403, "bad_jwt", "invalid JWT: unable to parse or verify signature"));
  }
  const auto exp = claims->find("exp");
  // A token is expired from the very second in exp: with exp 1000 it passes at 999.999 s and fails
  // at 1000 s.
  if (exp == claims->end() || !exp->is_number() ||
      exp->get<double>() <= static_cast<double>(nowMs()) / 1000.0) {
    return std::unexpected(
        refusal(403, "bad_jwt",
                "invalid JWT: unable to parse or verify signature, token has invalid claims: "
                "token is expired"));
  }
  const auto session = sessions_.find(claims->value("session_id", ""));
  const AuthUser* user = userById(claims->value("sub", ""));
  if (session == sessions_.end() || !session->second.active || user == nullptr ||
      session->second.userId != user->id) {
    return std::unexpected(
        refusal(403, "session_not_found", "Session from session_id claim in JWT does not exist"));
  }
  return Caller{user->id, user->email, session->first};
}

AuthAnswer AuthDirectory::passwordGrant(const Json& body) {
  const AuthUser* user = findUser(textField(body, "email"));
  // An unknown email, an account without a password and a wrong password get the same answer, so
  // the reply does not tell which emails exist. The empty hash is caught before passwordMatches is
  // asked.
  if (user == nullptr || user->passwordHash.empty() ||
      !passwordMatches(textField(body, "password"), user->passwordHash)) {
    return refusal(400, "invalid_credentials", "Invalid login credentials");
  }
  return {200, startSession(*user, options_.accessTokenSeconds)};
}

// A refresh token works once: it is marked as spent and the answer carries a new one for the same
// session. A second use is counted in reused_ and refused, but leaves the session running.
AuthAnswer AuthDirectory::refreshGrant(const Json& body) {
  const auto found = refreshTokens_.find(tokenKey(textField(body, "refresh_token")));
  if (found == refreshTokens_.end()) {
    return refusal(400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
  }
  if (found->second.spent) {
    ++reused_;
    return refusal(400, "refresh_token_already_used", "Invalid Refresh Token: Already Used");
  }
  // Marked before the session is checked, so the token is used up even when the session turns out
  // to have ended.
  found->second.spent = true;
  ++generation_;
  const auto session = sessions_.find(found->second.sessionId);
  const AuthUser* user = session == sessions_.end() ? nullptr : userById(session->second.userId);
  if (user == nullptr || !session->second.active) {
    return refusal(400, "session_not_found", "Session from session_id claim in JWT does not exist");
  }
  return {200, newTokens(*user, session->first, options_.accessTokenSeconds)};
}

AuthAnswer AuthDirectory::pkceGrant(const Json& body) {
  const std::string code = textField(body, "auth_code");
  const std::string verifier = textField(body, "code_verifier");
  // An incomplete request is refused before the lookup, so it does not use up the code.
  if (code.empty() || verifier.empty()) {
    return refusal(400, "validation_failed",
                   "invalid request: both auth code and code verifier should be non-empty");
  }
  const auto flow = flows_.find(code);
  if (flow == flows_.end()) {
    return refusal(404, "flow_state_not_found", "invalid flow state, no valid flow state found");
  }
  // A copy, because erasing the entry would leave a reference to it dangling.
  const Flow state = flow->second;
  flows_.erase(flow);  // a code is good for one exchange, right or wrong
  // mintCode clears out old codes only when a new one is made, so the age has to be tested here as
  // well. With a lifetime of 300 seconds, 300000 ms still passes and 300001 ms does not.
  if (nowMs() - state.createdMs > options_.codeLifetimeSeconds * 1000) {
    return refusal(422, "flow_state_expired", "invalid flow state, flow state has expired");
  }
  if (!pkceVerifierMatches(verifier, state.challenge, state.method)) {
    return refusal(400, "bad_code_verifier", "code challenge does not match previously saved code verifier");
  }
  const AuthUser* user = userById(state.userId);
  if (user == nullptr) {
    return refusal(404, "user_not_found", "User not found");
  }
  return {200, startSession(*user, options_.accessTokenSeconds)};
}

// The grant type comes from the query and the credentials from the JSON body. The body is parsed
// first, so a malformed one gets bad_json whatever the grant type is.
AuthAnswer AuthDirectory::tokenGrant(const AuthCall& call) {
  const Json body = Json::parse(call.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) {
    return refusal(400, "bad_json", "Could not parse request body as JSON");
  }
  const auto grant = call.query.find("grant_type");
  const std::string type = grant == call.query.end() ? std::string() : grant->second;
  if (type == "password") {
    return passwordGrant(body);
  }
  if (type == "refresh_token") {
    return refreshGrant(body);
  }
  if (type == "pkce") {
    return pkceGrant(body);
  }
  return refusal(400, "unsupported_grant_type", "unsupported_grant_type");
}

AuthAnswer AuthDirectory::logout(const Caller& caller, const std::string& scope) {
  for (auto& [id, session] : sessions_) {
    const bool mine = id == caller.sessionId;
    // "local" ends the caller's own session, "others" ends the user's remaining ones, and any
    // other word ends them all. answer therefore has to check the scope before calling this.
    if (session.userId == caller.userId && (scope == "local" ? mine : scope == "others" ? !mine : true)) {
      session.active = false;
    }
  }
  ++generation_;
  return {204, Json()};
}

AuthAnswer AuthDirectory::answer(const AuthCall& call) {
  if (!call.apikey) {
    return {401, Json{{"message", "No API key found in request"}}};
  }
  if (!sameSecret(*call.apikey, options_.anonKey)) {
    return {401, Json{{"message", "Invalid API key"}}};
  }
  // Token requests are handled before authenticate because a client asking for its first token has
  // none to show.
  if (call.method == "POST" && call.path == "/auth/v1/token") {
    return tokenGrant(call);
  }
  // From here on a valid token is required even for unknown paths, so a request without one gets
  // 401 and not 404.
  auto caller = authenticate(call.authorization);
  if (!caller) {
    return caller.error();
  }
  if (call.method == "GET" && call.path == "/auth/v1/user") {
    // The pointer cannot be null here: authenticate has just found this user, and nothing has
    // changed since.
    return {200, userJson(*userById(caller->userId))};
  }
  if (call.method == "POST" && call.path == "/auth/v1/logout") {
    const auto scope = call.query.find("scope");
    const std::string value = scope == call.query.end() ? "global" : scope->second;
    if (value != "global" && value != "local" && value != "others") {
      return refusal(400, "validation_failed", "Unsupported logout scope \"" + value + "\"");
    }
    return logout(*caller, value);
  }
  return refusal(404, "not_found", "no such endpoint");
}

// One-time codes are left out, so they do not outlive the process.
Json AuthDirectory::snapshot() const {
  Json users = Json::array();
  for (const auto& [email, user] : users_) {
    users.push_back(Json{{"id", user.id},
                         {"email", user.email},
                         {"password_hash", user.passwordHash},
                         {"user_metadata", user.userMetadata},
                         {"provider", user.provider}});
  }
  Json sessions = Json::object();
  for (const auto& [id, session] : sessions_) {
    if (session.active) {  // an ended session never comes back; it need not be kept
      sessions[id] = Json{{"user_id", session.userId}};
    }
  }
  Json tokens = Json::object();
  for (const auto& [hash, token] : refreshTokens_) {
    // Relies on the sessions having been collected above: tokens of ended sessions are dropped
    // with them. Spent tokens of active sessions are kept, so that a reuse is still recognised
    // after a restart.
    if (sessions.contains(token.sessionId)) {
      tokens[hash] = Json{{"session_id", token.sessionId}, {"spent", token.spent}};
    }
  }
  return Json{{"users", users}, {"sessions", sessions}, {"refresh_tokens", tokens}};
}

// Everything is read into local maps first and moved into place once the whole snapshot has
// parsed. When a field is missing or has the wrong type, the exception leaves the current accounts
// untouched.
void AuthDirectory::restore(const Json& snapshot) {
  try {
    std::map<std::string, AuthUser> users;
    for (const auto& entry : snapshot.at("users")) {
      AuthUser user{entry.at("id").get<std::string>(), asciiLower(entry.at("email").get<std::string>()),
                    entry.at("password_hash").get<std::string>(),
                    entry.value("user_metadata", Json::object()), entry.value("provider", "email")};
      users[user.email] = std::move(user);
    }
    std::map<std::string, Session> sessions;
    for (const auto& [id, entry] : snapshot.at("sessions").items()) {
      // Marked active without a stored flag, because snapshot writes active sessions only.
      sessions[id] = {entry.at("user_id").get<std::string>(), true};
    }
    std::map<std::string, RefreshToken> tokens;
    for (const auto& [hash, entry] : snapshot.at("refresh_tokens").items()) {
      tokens[hash] = {entry.at("session_id").get<std::string>(), entry.at("spent").get<bool>()};
    }
    users_ = std::move(users);
    sessions_ = std::move(sessions);
    refreshTokens_ = std::move(tokens);
    // Codes minted before the restore may name accounts that are gone, so none of them can be
    // exchanged afterwards.
    flows_.clear();
    ++generation_;
  } catch (const Json::exception& e) {
    throw std::runtime_error(std::string("the saved accounts do not parse: ") + e.what());
  }
}

}  // namespace gbx::standin
