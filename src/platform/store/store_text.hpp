#pragma once
// The text form of a store: one JSON object whose top-level keys are the store's
// keys. Values are held immutable and shared, so a save can hand a snapshot to a
// worker thread without copying them.
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace gbx::platform {

using StoreValues = std::map<std::string, std::shared_ptr<const Json>, std::less<>>;

// The store held by text, or nullopt when the text is not a JSON object.
std::optional<StoreValues> parseStoreText(std::string_view text);

// One JSON object; fails only for text that is not valid UTF-8.
std::expected<std::string, std::string> serializeStore(const StoreValues& values);

// Values nested deeper than this are refused: writing them out recurses once per level.
inline constexpr std::size_t kMaxStoreDepth = 512;

// Why value cannot be saved, or nullopt when it can: every string and object key
// must be valid UTF-8 (JSON text is), and nesting must stay within kMaxStoreDepth.
std::optional<std::string> unstorableReason(const Json& value);

}  // namespace gbx::platform
