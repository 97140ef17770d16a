#pragma once
// Pattern matching for the permission set: "*" stands for any text (slashes
// included); every other character matches itself.
#include <string_view>

namespace gbx::platform {

[[nodiscard]] bool globMatch(std::string_view pattern, std::string_view text);

}  // namespace gbx::platform
