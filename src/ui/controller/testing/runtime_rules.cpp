/*
 * Checks tags, style properties and attributes against fixed lists, comparing names exactly, so
 * "DIV" does not match "div". Tags and styles get a plain yes or no. For attributes an unlisted
 * name or an unusable value throws, and otherwise the text to set comes back, or nullopt for no
 * attribute. Only the text of src is examined further, as an address.
 */
#include "ui/controller/testing/runtime_rules.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <stdexcept>

namespace gbx::test {
namespace {

// The sizes of these lists must match their contents: spare places would hold empty names, and
// contains() would then accept an empty name.
constexpr std::array<std::string_view, 17> kTags = {"div",   "span",   "p",     "ul",    "ol",     "li",
                                                    "img",   "button", "input", "label", "strong", "em",
                                                    "small", "b",      "i",     "br",    "time"};
constexpr std::array<std::string_view, 20> kAttributes = {
    "class",   "type",      "alt",        "src",         "title",     "role",        "name",
    "value",   "checked",   "disabled",   "tabindex",    "width",     "height",      "datetime",
    "loading", "draggable", "aria-label", "aria-hidden", "aria-live", "aria-checked"};
constexpr std::array<std::string_view, 9> kStyles = {"width",     "height",     "min-width",
                                                     "max-width", "min-height", "max-height",
                                                     "opacity",   "transform",  "flex-basis"};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

bool isDataAttribute(std::string_view name) {
  // At least one character must follow the prefix, so "data-" with its 5 characters fails, as does
  // "data-Id" for its capital.
  return name.size() > 5 && name.starts_with("data-") &&
         std::all_of(name.begin() + 5, name.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

std::string lower(std::string_view s) {
  std::string out(s);
  // Read as unsigned char, because std::tolower is undefined for the negative values a signed char
  // can give for non-ASCII bytes.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// Relative addresses, the page's own scheme, blob: and data: images.
bool isAllowedAddress(std::string_view value) {
  const std::size_t first = value.find_first_not_of(" \t\n\r\f");
  const std::string_view text = first == std::string_view::npos ? std::string_view() : value.substr(first);
  const std::size_t colon = text.find(':');
  // A colon ends a scheme only if a letter comes first and nothing but letters, digits, "+", "-"
  // and "." stands before it. "a/b:c" therefore counts as relative, because of the slash.
  const bool hasScheme =
      colon != std::string_view::npos && colon > 0 && std::isalpha(static_cast<unsigned char>(text[0])) &&
      std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
      });
  if (!hasScheme) {
    return true;
  }
  const std::string scheme = lower(text.substr(0, colon));
  if (scheme == "data") {
    // "data:image/" is 11 characters long, so "DATA:Image/png" passes and "data:text/html" does
    // not.
    return lower(text.substr(0, 11)) == "data:image/";
  }
  return scheme == "glimmerbox" || scheme == "blob";
}

}  // namespace

bool isAllowedTag(std::string_view tag) {
  return contains(kTags, tag);
}

bool isAllowedStyle(std::string_view property) {
  return contains(kStyles, property);
}

std::optional<std::string> allowedAttributeValue(std::string_view name, const Json& value) {
  if (!contains(kAttributes, name) && !isDataAttribute(name)) {
    throw std::invalid_argument("attribute not allowed: " + std::string(name));
  }
  // The name has been checked by now, so an unlisted one throws even with null. Null and false
  // mean no attribute, and true gives an empty text, as HTML writes boolean attributes. A number
  // throws: 3 has to come as "3".
  if (value.is_null() || (value.is_boolean() && !value.get<bool>())) {
    return std::nullopt;
  }
  if (value.is_boolean()) {
    return std::string();
  }
  if (!value.is_string()) {
    throw std::invalid_argument("attribute " + std::string(name) + " needs text, true, false or null");
  }
  std::string text = value.get<std::string>();
  if (name == "src" && !isAllowedAddress(text)) {
    throw std::invalid_argument("address not allowed in src: " + text);
  }
  return text;
}

}  // namespace gbx::test
