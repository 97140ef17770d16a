#pragma once
// The URL text helpers of the session service: encodeURIComponent, form
// decoding, and splitting a URL into its parts.
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace gbx::ui {

// Percent-encodes everything but A-Z a-z 0-9 - _ . ! ~ * ' ( ), as
// JavaScript's encodeURIComponent does for valid UTF-8.
[[nodiscard]] std::string encodeUriComponent(std::string_view text);

// application/x-www-form-urlencoded pairs; "+" is a space, and the first value
// of a repeated name wins.
[[nodiscard]] std::map<std::string, std::string> parseFormPairs(std::string_view text);

struct UrlParts {
  std::string scheme;
  std::string host;      // without user info and port
  std::string query;     // without "?"
  std::string fragment;  // without "#"
};

// Nullopt when text is not an absolute URL (scheme ":" ...).
[[nodiscard]] std::optional<UrlParts> splitUrl(std::string_view text);

}  // namespace gbx::ui
