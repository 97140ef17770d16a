#pragma once
// Token pieces of the stand-in services: base64url, SHA-256, random tokens,
// HS256-signed JWTs and the PKCE check. Written apart from the program's own
// code, so that tests check one against the other.
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace gbx::standin {

[[nodiscard]] std::string base64Url(std::string_view bytes);
[[nodiscard]] std::optional<std::string> base64UrlDecode(std::string_view text);
[[nodiscard]] std::string sha256(std::string_view bytes);
// `count` bytes from the system's secure random source; throws
// std::runtime_error when that source fails.
[[nodiscard]] std::string randomBytes(std::size_t count);
// base64url of `bytes` random bytes.
[[nodiscard]] std::string randomToken(std::size_t bytes = 24);
// Compares in time that does not depend on where the texts differ.
[[nodiscard]] bool sameSecret(std::string_view a, std::string_view b);

// A three-part JWT of claims, signed with HMAC-SHA256.
[[nodiscard]] std::string signJwt(const Json& claims, std::string_view secret);
// The claims of a JWT whose signature matches secret, else nullopt.
[[nodiscard]] std::optional<Json> verifyJwt(std::string_view token, std::string_view secret);

// Whether verifier answers challenge under method ("s256", any case, or "plain").
[[nodiscard]] bool pkceVerifierMatches(std::string_view verifier, std::string_view challenge,
                                       std::string_view method);

}  // namespace gbx::standin
