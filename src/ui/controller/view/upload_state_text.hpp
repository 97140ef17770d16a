#pragma once
// The line that says why screenshots are not going out right now (offline,
// held by the plan, or paused), for the dashboard and the tray; empty when they
// go out as they come.
#include <string>

#include "ui/controller/text/date_texts.hpp"
#include "ui/controller/view/app_state.hpp"

namespace gbx::ui {

[[nodiscard]] std::string uploadStateText(const AppState& state, const DateTexts& dates);

// "1 screenshot waiting", "3 screenshots waiting".
[[nodiscard]] std::string waitingCountText(std::int64_t count);

}  // namespace gbx::ui
