#pragma once
// The PKCE verifier kept while a browser sign-in is under way, stored with the
// time it was made so that an abandoned sign-in's verifier does not stay for ever.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace gbx::ui {

struct CodeVerifierRecord {
  std::string verifier;
  // Milliseconds since the Unix epoch; nullopt for a verifier stored by an older
  // build, which kept the bare verifier without a time.
  std::optional<std::int64_t> createdAt;
};

// {"verifier": ..., "createdAt": ms} as JSON text.
[[nodiscard]] std::string codeVerifierText(const std::string& verifier, std::int64_t createdAt);

// Reads either stored form: the record above, or a bare verifier as older
// builds wrote it. Nullopt when the text is neither (it is worth nothing).
[[nodiscard]] std::optional<CodeVerifierRecord> codeVerifierFrom(std::string_view text);

// 43 to 128 characters of A-Z a-z 0-9 - . _ ~ (RFC 7636).
[[nodiscard]] bool isCodeVerifier(std::string_view text);

}  // namespace gbx::ui
