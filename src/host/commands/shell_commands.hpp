#pragma once
// The bridge commands that belong to the shell itself: set_hide_to_tray_on_close,
// open_website and quit_app.
#include <string>

#include "host/app/app_control.hpp"
#include "host/bridge/bridge.hpp"
#include "host/state/shared_state.hpp"
#include "platform/opener/opener.hpp"

namespace gbx::host {

// Registers the three commands. app and opener are kept by reference and must
// outlive the bridge; the state's member is kept as a shared handle.
void register_shell_commands(Bridge& bridge, const SharedState& state, AppControl& app,
                             platform::Opener& opener, std::string websiteUrl);

}  // namespace gbx::host
