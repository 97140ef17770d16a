#pragma once
// Reads an AppState from JSON written with the state record's own field names
// ("activeView", "backlogPaths", ...). Fields left out keep their initial values;
// an unknown field or a value of the wrong type is an error naming the field.
#include <expected>
#include <string>

#include "core/json.hpp"
#include "ui/controller/view/app_state.hpp"

namespace gbx::tools {

[[nodiscard]] std::expected<ui::AppState, std::string> appStateFromJson(const Json& json);

}  // namespace gbx::tools
