#pragma once
// The XDG user directories file ($XDG_CONFIG_HOME/user-dirs.dirs), read by the
// rules GLib's g_get_user_special_dir follows, so the program finds the same
// pictures folder (localised names such as ~/Bilder included) as the desktop's
// own screenshot tools do.
#include <filesystem>
#include <optional>
#include <string_view>

namespace gbx::host {

// The folder a user-dirs.dirs text gives for key (such as "XDG_PICTURES_DIR"),
// or nullopt when no line sets it. A line reads KEY="$HOME/rel" or KEY="/abs",
// blanks allowed around the key and "="; the value runs to the last quote on its
// line and is taken as written (no shell unquoting). "$HOME" must be followed by
// "/" or the closing quote. Trailing separators are dropped (a lone "/" stays).
// When several lines set the key, the last one counts.
[[nodiscard]] std::optional<std::filesystem::path> user_dir_from_user_dirs(std::string_view contents,
                                                                           std::string_view key,
                                                                           const std::filesystem::path& home);

// $XDG_CONFIG_HOME when it is an absolute path, otherwise home/.config (a
// relative value is ignored, as the XDG base directory rules say).
[[nodiscard]] std::filesystem::path user_config_folder(const char* xdgConfigHome,
                                                       const std::filesystem::path& home);

// XDG_PICTURES_DIR from the user-dirs.dirs file in the config folder, or
// home/Pictures when the file is missing, unreadable or does not set it.
[[nodiscard]] std::filesystem::path resolve_pictures_folder(const std::filesystem::path& home,
                                                            const char* xdgConfigHome);

}  // namespace gbx::host
