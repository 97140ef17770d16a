#pragma once
// Where the desktop's thumbnail cache lives: $XDG_CACHE_HOME/thumbnails, or
// ~/.cache/thumbnails when that variable is unset, empty or not absolute.
#include <filesystem>

namespace gbx::platform {

// Read from the environment at each call.
[[nodiscard]] std::filesystem::path desktopThumbnailRoot();

}  // namespace gbx::platform
