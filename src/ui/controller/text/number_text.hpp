#pragma once
// Numbers written as the page shows them: shortest decimal form, no exponent,
// no "-0"; and JavaScript's rounding (halves go up).
#include <string>

namespace gbx::ui {

[[nodiscard]] std::string numberText(double value);
[[nodiscard]] double roundHalfUp(double value);

}  // namespace gbx::ui
