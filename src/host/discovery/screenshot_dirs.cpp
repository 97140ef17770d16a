/*
 * Finds the home folder and derives the places for screenshots from it. HOME comes first, and the
 * account database is asked only when that is unset or empty. Without a home folder, callers get
 * nullopt or an empty list instead of an error.
 */
#include "host/discovery/screenshot_dirs.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "host/discovery/user_dirs.hpp"

namespace gbx::host {

std::optional<std::string> account_home_folder() {
  // A result of zero or less means no usable hint, so the search starts at 4096 bytes.
  long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::size_t size = suggested > 0 ? static_cast<std::size_t>(suggested) : 4096;
  // The suggested size is only a hint: grow the buffer while the entry does not fit.
  for (int attempt = 0; attempt < 8; ++attempt, size *= 2) {
    std::string buffer(size, '\0');
    passwd entry{};
    passwd* found = nullptr;
    const int rc = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
    // Each retry doubles the buffer: from 4096 bytes, the eighth and last attempt has 524,288.
    if (rc == ERANGE) {
      continue;
    }
    // A user id without an entry gives rc 0 and a null found, so both must be checked.
    if (rc != 0 || found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] == '\0') {
      return std::nullopt;
    }
    // pw_dir points into buffer, which ends with this pass, so the text is copied out.
    return std::string(found->pw_dir);
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> resolve_home_folder(
    const char* envHome, const std::function<std::optional<std::string>()>& accountHome) {
  if (envHome != nullptr && envHome[0] != '\0') {
    return std::filesystem::path(envHome);
  }
  if (auto fromAccount = accountHome(); fromAccount && !fromAccount->empty()) {
    return std::filesystem::path(*fromAccount);
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> home_folder() {
  return resolve_home_folder(std::getenv("HOME"), account_home_folder);
}

std::optional<std::filesystem::path> desktop_folder() {
  if (auto home = home_folder()) {
    return *home / "Desktop";
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> pictures_folder() {
  if (auto home = home_folder()) {
    return resolve_pictures_folder(*home, std::getenv("XDG_CONFIG_HOME"));
  }
  return std::nullopt;
}

bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b) {
  // Appending an empty component gives both paths a trailing separator, so "/a/b" equals "/a/b/".
  // This compares text only and works for folders that do not exist.
  if (a.lexically_normal() / "" == b.lexically_normal() / "") {
    return true;
  }
  struct stat sa {};
  struct stat sb {};
  // Inode numbers repeat across file systems, so the device must match as well.
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

std::vector<std::filesystem::path> default_screenshot_dirs() {
  const auto home = home_folder();
  if (!home) {
    return {};
  }
  std::vector<std::filesystem::path> dirs{*home / "Desktop"};
  auto screenshots = resolve_pictures_folder(*home, std::getenv("XDG_CONFIG_HOME")) / "Screenshots";
  // If Screenshots is a link to Desktop, keeping both would list each picture twice.
  if (!same_folder(dirs.front(), screenshots)) {
    dirs.push_back(std::move(screenshots));
  }
  return dirs;
}

}  // namespace gbx::host
