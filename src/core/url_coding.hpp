#pragma once
// Percent-coding of URL text: encodeURIComponent's encoding, and the decoding of
// application/x-www-form-urlencoded text ("+" is a space, %XX escapes decoded,
// invalid UTF-8 in the result replaced with U+FFFD).
#include <string>
#include <string_view>

namespace gbx::core {

// Percent-encodes everything but A-Z a-z 0-9 - _ . ! ~ * ' ( ), as
// JavaScript's encodeURIComponent does for valid UTF-8.
[[nodiscard]] std::string encodeUriComponent(std::string_view text);

// A "%" without two hex digits after it stays as it is.
[[nodiscard]] std::string formDecode(std::string_view encoded);

}  // namespace gbx::core
