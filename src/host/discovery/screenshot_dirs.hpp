#pragma once
// Where screenshots are saved: the user's Desktop folder, found from the home
// folder. Computed afresh on every call; nothing here touches the file system.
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

// The folders searched for screenshots, in order: home/Desktop, or nothing when
// no home folder is known. The folder need not exist.
[[nodiscard]] std::vector<std::filesystem::path> default_screenshot_dirs();

}  // namespace gbx::host
