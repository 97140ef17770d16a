#pragma once
// The word that tells the service which kind of client sent an upload or a log
// record. The native program has no browser user-agent, so the operating system
// it was built for decides: "mac_app", "win_app" or "desktop_app".
#include <string>

namespace gbx::ui {

[[nodiscard]] std::string platformSource();

}  // namespace gbx::ui
