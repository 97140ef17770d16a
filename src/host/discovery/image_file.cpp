/*
 * Takes the last real name out of a path and tests it against two lists: an extension it must end
 * in and a word it must contain. The name comes from final_component, so trailing separators do
 * not change the verdict.
 */
#include "host/discovery/image_file.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "core/text.hpp"

namespace gbx::host {
namespace {

// Entries in both lists must be lower case, because they are compared with a lower-cased name.
constexpr std::array<std::string_view, 4> kImageExtensions = {".png", ".jpg", ".jpeg", ".webp"};
constexpr std::array<std::string_view, 2> kScreenshotWords = {"screenshot", "screen shot"};

}  // namespace

std::optional<std::string_view> final_component(const std::filesystem::path& path) {
  // The result is a view into the path's own storage, so the path must outlive it.
  std::string_view rest = path.native();
  // Walk back over trailing separators and "." components, which name the same entry.
  while (!rest.empty()) {
    while (!rest.empty() && rest.back() == '/') {
      rest.remove_suffix(1);
    }
    const std::size_t slash = rest.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
    // Only the dot goes here; the next pass strips the slash before it, so "/a/b.png/./" shrinks
    // to "/a/b.png/." and then "/a/b.png/" before "b.png" is found.
    if (last == ".") {
      rest.remove_suffix(1);
      continue;
    }
    if (last.empty() || last == "..") {
      return std::nullopt;
    }
    return last;
  }
  return std::nullopt;
}

bool is_image_file(const std::filesystem::path& path) {
  const auto name = final_component(path);
  if (!name || !core::isValidUtf8(*name)) {
    return false;
  }
  const std::string lower = core::unicodeLower(*name);
  if (lower.empty() || lower.front() == '.') {
    return false;
  }
  bool imageExtension = false;
  for (std::string_view ext : kImageExtensions) {
    if (lower.ends_with(ext)) {
      imageExtension = true;
      break;
    }
  }
  if (!imageExtension) {
    return false;
  }
  return std::ranges::any_of(kScreenshotWords,
                             [&](std::string_view word) { return lower.find(word) != std::string::npos; });
}

}  // namespace gbx::host
