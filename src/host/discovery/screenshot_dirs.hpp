#pragma once
// Where screenshots are saved: the user's Desktop folder, found from the home
// folder, and the Screenshots folder inside the user's pictures folder (where
// GNOME and KDE save them). Computed afresh on every call; the file system is
// touched only to read user-dirs.dirs (which names the pictures folder) and to
// tell whether the two folders are one.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace gbx::host {

// The home directory the account database records for the process's real user
// id, or nullopt when the lookup fails or gives an empty path.
[[nodiscard]] std::optional<std::string> account_home_folder();

// HOME when it is set and not empty, otherwise what accountHome gives (when not
// empty), otherwise no home folder.
[[nodiscard]] std::optional<std::filesystem::path> resolve_home_folder(
    const char* envHome, const std::function<std::optional<std::string>()>& accountHome);

// resolve_home_folder with the real environment and account database.
[[nodiscard]] std::optional<std::filesystem::path> home_folder();

// home/Desktop (the name is fixed, never localised), or nullopt without a home folder.
[[nodiscard]] std::optional<std::filesystem::path> desktop_folder();

// The user's pictures folder: XDG_PICTURES_DIR from user-dirs.dirs, else
// home/Pictures; nullopt without a home folder. It is the "$PICTURE" of the file
// facility's path scope, whose "Screenshots" folder the watcher announces from.
[[nodiscard]] std::optional<std::filesystem::path> pictures_folder();

// True when a and b name one folder: the same path once normalised, or, when
// both exist, the same folder on disk (one may be a symbolic link to the other).
[[nodiscard]] bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b);

// The folders searched for screenshots, in order: home/Desktop, then
// <pictures folder>/Screenshots unless that is the same folder; nothing when no
// home folder is known. The folders need not exist.
[[nodiscard]] std::vector<std::filesystem::path> default_screenshot_dirs();

// The folder as a list: itself, or nothing when it is not known.
[[nodiscard]] inline std::vector<std::filesystem::path> folder_list(
    std::optional<std::filesystem::path> folder) {
  return folder ? std::vector<std::filesystem::path>{*folder} : std::vector<std::filesystem::path>{};
}

}  // namespace gbx::host
