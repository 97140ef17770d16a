#pragma once
// The tray menu's status line: what the program is doing, in a few words. An
// ordered list of rules over the state record; the first that applies gives the
// line, and a state no rule covers says the watcher is not running.
#include <optional>
#include <span>
#include <string>

#include "ui/controller/text/date_texts.hpp"
#include "ui/controller/view/app_state.hpp"

namespace gbx::ui {

// Gives the line when it applies to the state; dates writes a pause's end.
using TrayStatusRule = std::optional<std::string> (*)(const AppState& state, const DateTexts& dates);

// The rules, most important first.
[[nodiscard]] std::span<const TrayStatusRule> trayStatusRules();

[[nodiscard]] std::string trayStatusLine(const AppState& state, const DateTexts& dates);

}  // namespace gbx::ui
