#pragma once
// The text of the autostart entry, and how the desktop reads one back.
#include <filesystem>
#include <string>
#include <string_view>

namespace gbx::platform {

// An Exec key's value that runs executable with arguments, each quoted and
// escaped as the Desktop Entry format asks where it must be.
[[nodiscard]] std::string desktopExecValue(const std::filesystem::path& executable,
                                           std::string_view arguments);

// The whole entry: the program started in the background, enabled for GNOME too.
[[nodiscard]] std::string autostartEntryText(const std::filesystem::path& executable);

// Whether an entry's text starts the program: a well-formed desktop entry that
// is neither hidden nor switched off with X-GNOME-Autostart-enabled=false.
[[nodiscard]] bool autostartEntryEnabled(std::string_view text);

}  // namespace gbx::platform
