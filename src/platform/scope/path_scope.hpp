#pragma once
// Path scope of the file facility: paths strictly below one of the allowed
// folders ("$DESKTOP/*", "$DESKTOP/**", "$PICTURE/Screenshots/*",
// "$PICTURE/Screenshots/**"), checked after the path has been normalised, so
// ".." cannot climb out.
#include <filesystem>
#include <optional>
#include <vector>

namespace gbx::platform {

// Lexical normal form of an absolute path ("." and ".." resolved, repeated
// separators folded); nullopt for a relative path. No file-system access.
[[nodiscard]] std::optional<std::filesystem::path> normaliseAbsolute(const std::filesystem::path& path);

class PathScope {
 public:
  explicit PathScope(const std::vector<std::filesystem::path>& roots);

  // The folders of the permission set: the desktop folder and the pictures
  // folder's "Screenshots" (each given as an absolute path; empty ones are skipped).
  static PathScope screenshotFolders(const std::vector<std::filesystem::path>& desktopFolders,
                                     const std::vector<std::filesystem::path>& pictureFolders);

  [[nodiscard]] bool allows(const std::filesystem::path& path) const;
  [[nodiscard]] const std::vector<std::filesystem::path>& roots() const { return roots_; }

 private:
  std::vector<std::filesystem::path> roots_;
};

}  // namespace gbx::platform
