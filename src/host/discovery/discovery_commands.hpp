#pragma once
// The three bridge commands that look at the screenshot folders without
// watching them: get_default_screenshot_dirs, list_recent_screenshots and
// get_screenshot_modified_ms.
#include "host/bridge/bridge.hpp"

namespace gbx::host {

[[nodiscard]] CommandResult get_default_screenshot_dirs_command(const Json& args);
[[nodiscard]] CommandResult list_recent_screenshots_command(const Json& args);
[[nodiscard]] CommandResult get_screenshot_modified_ms_command(const Json& args);

void register_discovery_commands(Bridge& bridge);

}  // namespace gbx::host
