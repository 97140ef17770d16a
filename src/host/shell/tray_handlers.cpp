/*
 * Maps tray menu ids and icon events to calls that show the window, open the website or exit.
 */
#include "host/shell/tray_handlers.hpp"

namespace gbx::host {

void handle_tray_menu_event(AppControl& app, platform::Opener& opener, std::string_view websiteUrl,
                            std::string_view itemId) {
  if (itemId == "settings") {
    app.showMainWindow();
  } else if (itemId == "website") {
    (void)opener.open(websiteUrl);  // the menu has nowhere to report a failure
  } else if (itemId == "quit") {
    app.requestExit(0);
  }
}

void handle_tray_icon_event(AppControl& app, const TrayEvent& event) {
  // Acting on Up alone means a click reported as Down and then Up shows the window once.
  if (event.kind == TrayEvent::Kind::Click && event.button == TrayEvent::Button::Left &&
      event.state == TrayEvent::ButtonState::Up) {
    app.showMainWindow();
  }
}

}  // namespace gbx::host
