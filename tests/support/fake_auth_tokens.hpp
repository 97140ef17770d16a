#pragma once
// Token helpers of the fake auth service: base64url, SHA-256 and HS256-signed
// JWTs. They are the stand-in services' own (tools/dev-service/stand_in), written
// independently of the program's code, so tests check one against the other.
#include <optional>
#include <string>
#include <string_view>

#include "dev-service/stand_in/tokens.hpp"

namespace gbx::test {

[[nodiscard]] inline std::string fakeBase64Url(std::string_view bytes) {
  return standin::base64Url(bytes);
}
[[nodiscard]] inline std::optional<std::string> fakeBase64UrlDecode(std::string_view text) {
  return standin::base64UrlDecode(text);
}
[[nodiscard]] inline std::string fakeSha256(std::string_view bytes) {
  return standin::sha256(bytes);
}
[[nodiscard]] inline std::string fakeRandomToken(std::size_t bytes = 24) {
  return standin::randomToken(bytes);
}

using standin::signJwt;
using standin::verifyJwt;

}  // namespace gbx::test
