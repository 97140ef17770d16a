/*
 * Writes a sign-in verifier with its creation time as JSON text and reads it back, also accepting
 * a bare verifier. The same length and alphabet check covers both forms, so damaged text comes
 * back as nullopt.
 */
#include "ui/session/code_verifier_record.hpp"

#include "core/json.hpp"

namespace gbx::ui {

std::string codeVerifierText(const std::string& verifier, std::int64_t createdAt) {
  return Json{{"verifier", verifier}, {"createdAt", createdAt}}.dump();
}

bool isCodeVerifier(std::string_view text) {
  static constexpr std::string_view kUnreserved =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";
  return text.size() >= 43 && text.size() <= 128 &&
         text.find_first_not_of(kUnreserved) == std::string_view::npos;
}

std::optional<CodeVerifierRecord> codeVerifierFrom(std::string_view text) {
  // A bare verifier is never JSON text of an object, so the two forms cannot be
  // mistaken for one another.
  if (isCodeVerifier(text)) {
    return CodeVerifierRecord{std::string(text), std::nullopt};
  }
  // With exceptions turned off, unparsable text gives a discarded value, which is not an object
  // and so ends as nullopt below.
  const Json data = Json::parse(text, nullptr, false);
  if (!data.is_object()) {
    return std::nullopt;
  }
  const auto verifier = data.find("verifier");
  const auto createdAt = data.find("createdAt");
  // The type check must precede get, which throws on a non-string.
  if (verifier == data.end() || !verifier->is_string() || !isCodeVerifier(verifier->get<std::string>()) ||
      createdAt == data.end() || !createdAt->is_number_integer()) {
    return std::nullopt;
  }
  return CodeVerifierRecord{verifier->get<std::string>(), createdAt->get<std::int64_t>()};
}

}  // namespace gbx::ui
