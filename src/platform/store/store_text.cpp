/*
 * Turns the store's text into a map of shared JSON values and back. Parsed text is checked with
 * unstorableReason() before it is split into entries, the same check JsonFileStore::set() makes on
 * a new value, so that bad text and deep nesting are caught before anything is serialised.
 */
#include "platform/store/store_text.hpp"

#include <vector>

#include "core/text.hpp"

namespace gbx::platform {

std::optional<StoreValues> parseStoreText(std::string_view text) {
  Json parsed = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  // A parse error gives a "discarded" value, which is not an object either.
  if (!parsed.is_object() || unstorableReason(parsed)) {
    return std::nullopt;
  }
  StoreValues values;
  for (const auto& [key, value] : parsed.items()) {
    values.emplace(key, std::make_shared<const Json>(std::move(value)));
  }
  return values;
}

std::expected<std::string, std::string> serializeStore(const StoreValues& values) {
  std::string text = "{";
  try {
    bool first = true;
    for (const auto& [key, value] : values) {
      if (!first) {
        text += ',';
      }
      first = false;
      // dump() on the key adds the quotes and escapes. Entries "a" = 1 and "b" = [2] give
      // {"a":1,"b":[2]} and a newline.
      text += Json(key).dump();
      text += ':';
      text += value->dump();
    }
  } catch (const Json::exception& e) {
    // dump() throws on text that is not UTF-8; the caller gets that as an error and no partial
    // text.
    return std::unexpected(std::string("cannot write the store as JSON: ") + e.what());
  }
  text += "}\n";
  return text;
}

// The value itself is level 1 and its children level 2, so [[1]] reaches level 3. Object keys are
// checked as well as strings, while numbers, booleans and null can fail only by depth.
std::optional<std::string> unstorableReason(const Json& value) {
  // An explicit stack: the point is to look at values before anything recurses into them.
  std::vector<std::pair<const Json*, std::size_t>> pending{{&value, 1}};
  while (!pending.empty()) {
    const auto [current, depth] = pending.back();
    pending.pop_back();
    // Checked before any children are added, so the walk never goes more than one level past the
    // limit.
    if (depth > kMaxStoreDepth) {
      return "value nested deeper than " + std::to_string(kMaxStoreDepth) + " levels";
    }
    if (current->is_string()) {
      if (!core::isValidUtf8(current->get_ref<const std::string&>())) {
        return "text is not valid UTF-8";
      }
    } else if (current->is_object()) {
      for (const auto& [key, child] : current->items()) {
        if (!core::isValidUtf8(key)) {
          return "text is not valid UTF-8";
        }
        pending.emplace_back(&child, depth + 1);
      }
    } else if (current->is_array()) {
      for (const auto& child : *current) {
        pending.emplace_back(&child, depth + 1);
      }
    }
  }
  return std::nullopt;
}

}  // namespace gbx::platform
