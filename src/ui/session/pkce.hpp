#pragma once
// Proof Key for Code Exchange (RFC 7636) for the browser sign-in: a fresh secret
// verifier per sign-in, and the challenge sent in its place.
#include <expected>
#include <string>
#include <string_view>

namespace gbx::ui {

// 86 characters of the unreserved set from 64 bytes of the system's secure
// random source; fails when that source cannot give them.
[[nodiscard]] std::expected<std::string, std::string> makeCodeVerifier();
// base64url (no padding) of the verifier's SHA-256: the "s256" challenge.
[[nodiscard]] std::string codeChallengeFor(std::string_view verifier);
[[nodiscard]] std::string base64Url(std::string_view bytes);

}  // namespace gbx::ui
