#pragma once
// The main window as the program configures it. Sizes are logical units.
#include <string_view>

namespace gbx::host {

inline constexpr std::string_view kMainWindowLabel = "main";
// What taskbars and window switchers name the window by; the header stays dark
// (the dark theme variant), only its text is new.
inline constexpr std::string_view kMainWindowTitle = "Glimmerbox";
inline constexpr int kMainWindowWidth = 1035;
inline constexpr int kMainWindowHeight = 736;
// Replaced at startup by the minimum-size rule (minimum_size.hpp).
inline constexpr int kMainWindowMinWidth = 720;
inline constexpr int kMainWindowMinHeight = 520;

}  // namespace gbx::host
