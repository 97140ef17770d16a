#pragma once
// The per-user app data directory: the XDG data folder, then the app identifier.
#include <filesystem>

namespace gbx::platform {

[[nodiscard]] std::filesystem::path appDataDir();

}  // namespace gbx::platform
