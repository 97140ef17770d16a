#pragma once
// Text helpers shared by the host and the UI layer: UTF-8 checks and repair,
// Unicode lower-casing and the two white-space trims the program needs.
#include <optional>
#include <string>
#include <string_view>

namespace gbx::core {

[[nodiscard]] bool isValidUtf8(std::string_view bytes);

// Decodes bytes as UTF-8, replacing each maximal invalid subpart with U+FFFD
// (the usual "lossy" decoding, as Rust's from_utf8_lossy and browsers do it).
[[nodiscard]] std::string utf8Lossy(std::string_view bytes);

// Full Unicode lower-casing with the default (root) case mapping, not the
// user's locale. Input must be valid UTF-8; invalid sequences become U+FFFD.
[[nodiscard]] std::string unicodeLower(std::string_view utf8);

// ASCII-only lower-casing, for protocol text such as URL schemes and
// percent-escapes, where the user's locale and non-ASCII letters play no part.
[[nodiscard]] constexpr char lowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
[[nodiscard]] std::string lowerAscii(std::string_view s);

// Removes leading and trailing characters with the Unicode White_Space property.
[[nodiscard]] std::string_view trimUnicodeWhiteSpace(std::string_view utf8);

// White space and line terminators as JavaScript's \s and trim() know them.
[[nodiscard]] bool isJsWhiteSpace(char32_t c);

// Removes leading and trailing white space and line terminators as JavaScript's
// String.prototype.trim does (adds U+FEFF, leaves out U+0085).
[[nodiscard]] std::string_view trimJs(std::string_view utf8);

// Decodes one code point at the start of utf8 (which must be valid UTF-8) and
// its length in bytes; nullopt at the end of the text.
struct CodePoint {
  char32_t value;
  std::size_t length;
};
[[nodiscard]] std::optional<CodePoint> firstCodePoint(std::string_view s);
[[nodiscard]] std::optional<CodePoint> lastCodePoint(std::string_view s);

void appendUtf8(std::string& out, char32_t cp);

}  // namespace gbx::core
