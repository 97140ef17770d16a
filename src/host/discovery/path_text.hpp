#pragma once
// How a path crosses the bridge as text: its bytes decoded as UTF-8 with every
// invalid sequence replaced by U+FFFD. Paths are never refused for not being text.
#include <filesystem>
#include <string>

namespace gbx::host {

[[nodiscard]] std::string path_text(const std::filesystem::path& path);

}  // namespace gbx::host
