#pragma once
// Token helpers of the fake auth service: base64url, SHA-256 and HS256-signed
// JWTs, written independently of the program's own code so tests check one
// against the other.
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace gbx::test {

[[nodiscard]] std::string fakeBase64Url(std::string_view bytes);
[[nodiscard]] std::optional<std::string> fakeBase64UrlDecode(std::string_view text);
[[nodiscard]] std::string fakeSha256(std::string_view bytes);
[[nodiscard]] std::string fakeRandomToken(std::size_t bytes = 24);

// A three-part JWT of claims, signed with HMAC-SHA256.
[[nodiscard]] std::string signJwt(const Json& claims, std::string_view secret);
// The claims of a JWT whose signature matches secret, else nullopt.
[[nodiscard]] std::optional<Json> verifyJwt(std::string_view token, std::string_view secret);

}  // namespace gbx::test
