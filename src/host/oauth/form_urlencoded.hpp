#pragma once
// application/x-www-form-urlencoded decoding: "+" is a space, %XX escapes are
// decoded, and invalid UTF-8 in the result becomes U+FFFD.
#include <optional>
#include <string>
#include <string_view>

namespace gbx::host {

[[nodiscard]] std::string form_decode(std::string_view encoded);

// The decoded value of the first pair whose decoded name is exactly name.
[[nodiscard]] std::optional<std::string> first_form_value(std::string_view query, std::string_view name);

}  // namespace gbx::host
