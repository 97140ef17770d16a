#pragma once
// What the tray does, apart from the toolkit: its menu items and the handlers of
// menu choices and of events on the icon itself.
#include <array>
#include <string_view>

#include "host/app/app_control.hpp"
#include "platform/opener/opener.hpp"

namespace gbx::host {

inline constexpr std::string_view kTrayId = "main-tray";

struct TrayMenuItem {
  std::string_view id;
  std::string_view text;
};

// In menu order; every item enabled and without a shortcut.
inline constexpr std::array<TrayMenuItem, 3> kTrayMenuItems{{
    {"settings", "Open Glimmerbox"},
    {"website", "Go to Website"},
    {"quit", "Quit"},
}};

// The upload pause's items, shown before "Quit": "Pause uploads" opens the three
// lengths while uploads run, "Resume uploads" stands in its place while paused.
inline constexpr std::string_view kTrayPauseMenuId = "pause-uploads";
inline constexpr std::string_view kTrayResumeId = "resume-uploads";
inline constexpr std::array<TrayMenuItem, 3> kTrayPauseLengths{{
    {"pause-30m", "30 minutes"},
    {"pause-1h", "1 hour"},
    {"pause-until-resumed", "Until resumed"},
}};

// An event on the tray icon itself (not on its menu).
struct TrayEvent {
  enum class Kind { Click, DoubleClick, Enter, Move, Leave };
  enum class Button { Left, Right, Middle };
  enum class ButtonState { Up, Down };
  Kind kind = Kind::Click;
  Button button = Button::Left;
  ButtonState state = ButtonState::Up;
  double x = 0;
  double y = 0;
};

// "settings" shows the main window, "website" opens websiteUrl (its failure is
// ignored), "quit" exits with code 0; any other id does nothing.
void handle_tray_menu_event(AppControl& app, platform::Opener& opener, std::string_view websiteUrl,
                            std::string_view itemId);

// A released left click shows the main window; every other event is ignored.
void handle_tray_icon_event(AppControl& app, const TrayEvent& event);

}  // namespace gbx::host
