/*
 * Judges tags, attribute names, style properties and src addresses by exact lookup in fixed lists
 * and, for src, by reducing the address to a plain path and testing how that path begins.
 * allowedAttributeValue joins these parts: it checks the name first, then turns the JSON value
 * into text or a removal, and looks at the address last. Nothing here keeps state, so calls may
 * come in any order.
 */
#include "support/controller/runtime_rules.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <stdexcept>
#include <vector>

#include "core/text.hpp"

namespace gbx::test {
namespace {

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

// Compares whole strings, case included: "div" is found, "DIV" is not.
template <std::size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// Needs at least one character after "data-", and no capitals there: "data-id" passes, "data-" and
// "data-Id" do not.
bool isDataAttribute(std::string_view name) {
  return name.size() > 5 && name.starts_with("data-") &&
         std::all_of(name.begin() + 5, name.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

// The path with "." and ".." segments resolved, as a URL parser does.
std::string withoutDotSegments(std::string_view path) {
  std::vector<std::string_view> kept;
  std::size_t at = 1;  // after the leading "/"
  // The bound includes path.size() so that a trailing "/" yields one last empty segment and
  // survives: "/assets/" stays "/assets/".
  while (at <= path.size()) {
    const std::size_t end = std::min(path.find('/', at), path.size());
    const std::string_view segment = path.substr(at, end - at);
    if (segment == "..") {
      // A ".." with nothing left to drop is ignored, so "/../assets/a.png" gives "/assets/a.png",
      // while "/assets/../thumb/a.png" gives "/thumb/a.png".
      if (!kept.empty()) {
        kept.pop_back();
      }
    } else if (segment != ".") {
      kept.push_back(segment);
    }
    at = end + 1;
  }
  std::string out;
  for (const auto segment : kept) {
    out.append("/").append(segment);
  }
  return out.empty() ? "/" : out;
}

// Pictures of the page's own origin only (glimmerbox://localhost), under its
// assets or the queue's thumbnails and previews; "" clears the address.
bool isAllowedAddress(std::string_view value) {
  const std::size_t first = value.find_first_not_of(" \t\n\r\f");
  std::string text(first == std::string_view::npos ? std::string_view() : value.substr(first));
  if (text.empty()) {
    return true;
  }
  constexpr std::string_view kOrigin = "glimmerbox://localhost";
  // The lowered copy serves only to compare scheme and host; the path is cut from text, so its
  // case is kept.
  const std::string lowered = core::lowerAscii(text);
  std::string path;
  if (lowered.starts_with(kOrigin) && (text.size() == kOrigin.size() || text[kOrigin.size()] == '/')) {
    path = text.substr(kOrigin.size());
  } else if (text.starts_with("//")) {
    const std::string_view rest = std::string_view(lowered).substr(2);
    if (!rest.starts_with("localhost/")) {
      return false;
    }
    path = text.substr(2 + std::string_view("localhost").size());
  } else if (text.starts_with('/')) {
    // A colon marks a scheme only before the first slash: "data:x" is refused, "assets/a:b.png" is
    // taken as relative.
    path = text;
  } else if (text.find(':') != std::string::npos && text.find(':') < std::min(text.find('/'), text.size())) {
    return false;  // another scheme
  } else {
    path = "/" + text;  // relative to /index.html
  }
  // Query and fragment go first, so dots and slashes inside them cannot change the path that is
  // judged: "/assets/a.png?v=/../x" is judged as "/assets/a.png".
  path = withoutDotSegments(path.substr(0, path.find_first_of("?#")));
  return path.starts_with("/assets/") || path.starts_with("/thumb/") || path.starts_with("/preview/");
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
  // The address is only tested, not rewritten: the text returned still has its leading spaces and
  // query.
  if (name == "src" && !isAllowedAddress(text)) {
    throw std::invalid_argument("address not allowed in src: " + text);
  }
  return text;
}

}  // namespace gbx::test
