#pragma once
// What the page's view runtime lets a patch create or set: the tags of element
// descriptions, the attributes, the addresses in src and the inline style
// properties. DomModel refuses the rest, as the runtime does.
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace gbx::test {

[[nodiscard]] bool isAllowedTag(std::string_view tag);
[[nodiscard]] bool isAllowedStyle(std::string_view property);

// An attribute value as the runtime reads it: true sets the attribute empty,
// false and null remove it (nullopt), text is set as it is. Throws
// std::invalid_argument for a name off the allow-list, an address that src may
// not hold, or a value of another type.
[[nodiscard]] std::optional<std::string> allowedAttributeValue(std::string_view name, const Json& value);

}  // namespace gbx::test
