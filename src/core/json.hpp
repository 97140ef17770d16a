#pragma once
// JSON types used across the program. OrderedJson keeps keys in insertion order
// where the order on the wire is fixed.
#include <nlohmann/json.hpp>

namespace gbx {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

}  // namespace gbx
