#pragma once
// Options the program is started with, beside the links it is asked to open.
#include <span>
#include <string_view>

namespace gbx::host {

// Starts in the tray: the window is not shown and no page is built until the
// user first shows it (without a tray host, the window starts minimised and its
// page is built when it is first seen). Used when the program starts at login.
inline constexpr std::string_view kBackgroundArgument = "--background";

// Whether option stands among the arguments after the program name, as itself
// ("--" ends the options; what follows is links).
[[nodiscard]] bool has_launch_option(std::span<const char* const> args, std::string_view option);

// Whether the arguments after the program name carry a link (anything that is
// not an option, or anything after "--").
[[nodiscard]] bool has_launch_links(std::span<const char* const> args);

}  // namespace gbx::host
