/*
 * Turns JSON into session records and user details, treating the input as untyped until each field
 * has been checked. A grant's answer must pass the stricter test: both tokens non-empty, a usable
 * lifetime and a user object, after which a missing expiry is computed. Stored text only has to be
 * an object with three keys present, so the accessors cope with wrong types themselves, giving an
 * empty string or nullopt instead of throwing.
 */
#include "ui/session/session_record.hpp"

#include <cmath>

#include "ui/session/user_info.hpp"

namespace gbx::ui {
namespace {

// The largest whole number a JSON number carries exactly (2^53 - 1). A lifetime
// beyond it is no number of seconds the auth service can mean, and would not
// fit the session's whole-second expiry.
constexpr double kLargestExactNumber = 9007199254740991.0;

// The is_number() test must come first, because get<double>() throws on a string or null. Zero is
// refused, as it would give a token that expires on arrival.
bool isLifetime(const Json& value) {
  return value.is_number() && std::fabs(value.get<double>()) <= kLargestExactNumber &&
         value.get<double>() != 0;
}

}  // namespace

std::string SessionRecord::text(const char* field) const {
  const auto it = data_.find(field);
  return it != data_.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::optional<double> SessionRecord::expiresAt() const {
  const auto it = data_.find("expires_at");
  if (it == data_.end() || !it->is_number()) {
    return std::nullopt;
  }
  return it->get<double>();
}

bool SessionRecord::hasUser() const {
  const auto it = data_.find("user");
  return it != data_.end() && it->is_object();
}

std::optional<SessionRecord> sessionFromGrant(const Json& answer, std::int64_t nowMs) {
  if (!answer.is_object()) {
    return std::nullopt;
  }
  SessionRecord session(answer);
  const auto expiresIn = answer.find("expires_in");
  if (session.accessToken().empty() || session.refreshToken().empty() || expiresIn == answer.end() ||
      !isLifetime(*expiresIn) || !session.hasUser()) {
    return std::nullopt;
  }
  // An expires_at that is present but not a number counts as missing and is overwritten. With
  // nowMs 1700000000600 and expires_in 3600, the time rounds to 1700000001 and the expiry becomes
  // 1700003601; a fraction in expires_in is cut off.
  if (!session.expiresAt()) {
    Json data = answer;
    data["expires_at"] = static_cast<std::int64_t>(std::llround(static_cast<double>(nowMs) / 1000.0)) +
                         static_cast<std::int64_t>(expiresIn->get<double>());
    return SessionRecord(std::move(data));
  }
  return session;
}

std::optional<SessionRecord> storedSessionFrom(const std::string& text) {
  // The false argument turns parse exceptions off: malformed text comes back as a discarded value,
  // which the next test catches.
  Json data = Json::parse(text, nullptr, false);
  if (data.is_discarded() || !data.is_object() || !data.contains("access_token") ||
      !data.contains("refresh_token") || !data.contains("expires_at")) {
    return std::nullopt;
  }
  return SessionRecord(std::move(data));
}

UserInfo userInfoFrom(const Json& user) {
  auto text = [](const Json& object, const char* field) -> std::optional<std::string> {
    if (!object.is_object()) {
      return std::nullopt;
    }
    const auto it = object.find(field);
    if (it == object.end() || !it->is_string()) {
      return std::nullopt;
    }
    return it->get<std::string>();
  };
  UserInfo info;
  info.id = text(user, "id").value_or("");
  info.email = text(user, "email");
  // user_metadata may itself be null or another type; the lambda's is_object() test then yields no
  // name.
  const Json metadata = user.is_object() ? user.value("user_metadata", Json::object()) : Json::object();
  for (const char* field : {"full_name", "name"}) {
    // An empty full_name does not count, so the loop goes on to name.
    if (auto value = text(metadata, field); value && !value->empty()) {
      info.name = value;
      break;
    }
  }
  return info;
}

}  // namespace gbx::ui
