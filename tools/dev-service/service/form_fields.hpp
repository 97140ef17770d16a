#pragma once
// The fields of an application/x-www-form-urlencoded body, as an HTML form
// posts them; the first value of a name counts.
#include <map>
#include <string>
#include <string_view>

namespace gbx::devservice {

[[nodiscard]] std::map<std::string, std::string> parseFormFields(std::string_view body);

}  // namespace gbx::devservice
