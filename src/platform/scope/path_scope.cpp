/*
 * Decides from the text of a path alone whether it lies below an allowed folder. The constructor
 * normalises the roots once and allows() puts the asked path through the same function, so the two
 * can be compared component by component.
 */
#include "platform/scope/path_scope.hpp"

#include <algorithm>

namespace gbx::platform {

std::optional<std::filesystem::path> normaliseAbsolute(const std::filesystem::path& path) {
  if (!path.is_absolute()) {
    return std::nullopt;
  }
  std::filesystem::path out = "/";
  // For "/a/./b/../c/" out grows as "/a", "/a/b", "/a", "/a/c"; the trailing slash yields an empty
  // part, which is skipped.
  for (const auto& part : path.relative_path()) {
    if (part.empty() || part == ".") {
      continue;
    }
    if (part == "..") {
      out = out.parent_path();  // the root stays the root
      continue;
    }
    out /= part;
  }
  return out;
}

PathScope::PathScope(const std::vector<std::filesystem::path>& roots) {
  for (const auto& root : roots) {
    // Relative and empty roots are dropped. "/" is dropped as well, since every other absolute
    // path lies below it.
    if (auto normal = normaliseAbsolute(root); normal && *normal != "/") {
      roots_.push_back(*normal);
    }
  }
}

PathScope PathScope::screenshotFolders(const std::vector<std::filesystem::path>& desktopFolders,
                                       const std::vector<std::filesystem::path>& pictureFolders) {
  std::vector<std::filesystem::path> roots(desktopFolders.begin(), desktopFolders.end());
  for (const auto& pictures : pictureFolders) {
    if (!pictures.empty()) {
      roots.push_back(pictures / "Screenshots");
    }
  }
  return PathScope(std::move(roots));
}

bool PathScope::allows(const std::filesystem::path& path) const {
  const auto normal = normaliseAbsolute(path);
  if (!normal) {
    return false;
  }
  return std::ranges::any_of(roots_, [&](const std::filesystem::path& root) {
    // Comparing components, not characters, keeps "/home/u/Desktop2/x" out of the root
    // "/home/u/Desktop".
    auto [rootEnd, pathIt] = std::mismatch(root.begin(), root.end(), normal->begin(), normal->end());
    // Strictly below the root: every root component matched and something follows.
    return rootEnd == root.end() && pathIt != normal->end();
  });
}

}  // namespace gbx::platform
