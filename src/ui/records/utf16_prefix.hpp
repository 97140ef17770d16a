#pragma once
// Cuts text to a length counted in UTF-16 code units, the way the page's script
// counts string length, without ever splitting a character in two.
#include <cstddef>
#include <string>
#include <string_view>

namespace gbx::ui {

// The longest prefix of utf8 (valid UTF-8) that is at most maxUnits UTF-16 code
// units long. A character outside the Basic Multilingual Plane counts two and is
// left out whole when only one unit is left.
[[nodiscard]] std::string_view utf16Prefix(std::string_view utf8, std::size_t maxUnits);

}  // namespace gbx::ui
