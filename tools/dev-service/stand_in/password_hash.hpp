#pragma once
// Salted password hashes (PBKDF2-HMAC-SHA256), so that a stand-in service keeps
// no password in the clear. Text form: "pbkdf2-sha256$<iterations>$<salt>$<hash>".
#include <string>
#include <string_view>

namespace gbx::standin {

[[nodiscard]] std::string hashPassword(std::string_view password, int iterations);
// False for a wrong password and for a hash text that does not parse.
[[nodiscard]] bool passwordMatches(std::string_view password, std::string_view hashText);

}  // namespace gbx::standin
