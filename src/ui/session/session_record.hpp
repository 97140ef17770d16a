#pragma once
// The session record as the auth service returns it and as it is stored (its
// JSON text under the storage key). Fields the program does not read are kept.
#include <cstdint>
#include <optional>
#include <string>

#include "core/json.hpp"

namespace gbx::ui {

class SessionRecord {
 public:
  explicit SessionRecord(Json data) : data_(std::move(data)) {}

  [[nodiscard]] std::string accessToken() const { return text("access_token"); }
  [[nodiscard]] std::string refreshToken() const { return text("refresh_token"); }
  // Expiry of the access token in seconds since the Unix epoch, when it is a number.
  [[nodiscard]] std::optional<double> expiresAt() const;
  [[nodiscard]] bool hasUser() const;
  [[nodiscard]] const Json& user() const { return data_.at("user"); }
  [[nodiscard]] const Json& json() const { return data_; }

 private:
  [[nodiscard]] std::string text(const char* field) const;
  Json data_;
};

// The session in a token grant's answer, with expires_at set (now in whole
// seconds, rounded, plus expires_in) when the service left it out; nullopt
// when the answer carries no complete session or no user.
[[nodiscard]] std::optional<SessionRecord> sessionFromGrant(const Json& answer, std::int64_t nowMs);

// The session in a stored text; nullopt when the text is not a JSON object
// with access_token, refresh_token and expires_at.
[[nodiscard]] std::optional<SessionRecord> storedSessionFrom(const std::string& text);

}  // namespace gbx::ui
