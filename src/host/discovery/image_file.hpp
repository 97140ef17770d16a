#pragma once
// Which files count as screenshots: decided on the file name alone (no file
// system access), so the listing and the watcher always agree.
#include <filesystem>
#include <optional>
#include <string_view>

namespace gbx::host {

// The path's final component as raw bytes. Trailing separators and "."
// components are passed over, since they name the same entry ("/a/b.png/./"
// gives "b.png"); what is left must be a name: nullopt for an empty path, a
// root, "." alone, or a last component "..".
[[nodiscard]] std::optional<std::string_view> final_component(const std::filesystem::path& path);

// True for a valid UTF-8, non-hidden file name that, lower-cased, ends in .png,
// .jpg, .jpeg or .webp and contains "screenshot" or "screen shot".
[[nodiscard]] bool is_image_file(const std::filesystem::path& path);

}  // namespace gbx::host
