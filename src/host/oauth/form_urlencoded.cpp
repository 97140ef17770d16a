/*
 * Finds one field in a form-encoded query by cutting it into pairs and decoding only afterwards,
 * so an escaped "&" or "=" stays part of its name or value.
 */
#include "host/oauth/form_urlencoded.hpp"

#include "core/url_coding.hpp"

namespace gbx::host {
std::string form_decode(std::string_view encoded) {
  return core::formDecode(encoded);
}

// For "a=1&&u=x%26y&u=z" and "u", the first pair does not match, the empty one is skipped and the
// third gives "x&y"; the last is never reached.
std::optional<std::string> first_form_value(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (pair.empty()) {
      continue;
    }
    const std::size_t eq = pair.find('=');
    const std::string_view rawName = pair.substr(0, eq);
    // A bare "u" without "=" counts as present with an empty value, unlike a missing name, which
    // gives nullopt.
    const std::string_view rawValue = eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1);
    if (form_decode(rawName) == name) {
      return form_decode(rawValue);
    }
  }
  return std::nullopt;
}

}  // namespace gbx::host
