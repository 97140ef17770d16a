/*
 * Finds the pictures folder by reading user-dirs.dirs in the config folder, with home/Pictures as
 * the fallback. Each line is matched piece by piece, and one that does not fit the accepted form
 * is passed over, so a malformed line cannot fail the lookup. Only readSmallFile touches the disk;
 * the parsing works on text it is given.
 */
#include "host/discovery/user_dirs.hpp"

#include <fstream>
#include <string>

namespace gbx::host {
namespace {

// The file is a handful of lines; anything past this is not a user-dirs file.
constexpr std::size_t kMaxUserDirsBytes = std::size_t{64} * 1024;

void skipBlanks(std::string_view& text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
    text.remove_prefix(1);
  }
}

// Shortens the caller's view only on a match, so the optional "$HOME" can be tried without losing
// text.
bool consume(std::string_view& text, std::string_view prefix) {
  if (!text.starts_with(prefix)) {
    return false;
  }
  text.remove_prefix(prefix.size());
  return true;
}

// The folder one line sets for key, if it sets it.
std::optional<std::filesystem::path> folderOnLine(std::string_view line, std::string_view key,
                                                  const std::filesystem::path& home) {
  skipBlanks(line);
  // This is only a prefix match; a longer key such as XDG_PICTURES_DIR2 is turned away by the "="
  // check that follows.
  if (!consume(line, key)) {
    return std::nullopt;
  }
  skipBlanks(line);
  if (!consume(line, "=")) {
    return std::nullopt;
  }
  skipBlanks(line);
  if (!consume(line, "\"")) {
    return std::nullopt;
  }
  const bool underHome = consume(line, "$HOME");
  // After $HOME a slash or the closing quote must come, so "$HOMEX/a" is refused; without $HOME
  // the value must be absolute, so "Pictures" is refused.
  if (underHome ? !(line.starts_with('/') || line.starts_with('"')) : !line.starts_with('/')) {
    return std::nullopt;
  }
  const std::size_t closingQuote = line.rfind('"');
  if (closingQuote == std::string_view::npos) {
    return std::nullopt;
  }
  std::string_view value = line.substr(0, closingQuote);
  // An absolute value keeps one character, so "///" ends as "/" and not as nothing. Under $HOME
  // the slash is a mere separator and may go entirely.
  const std::size_t keep = underHome ? 0 : 1;
  while (value.size() > keep && value.back() == '/') {
    value.remove_suffix(1);
  }
  if (!underHome) {
    return std::filesystem::path(value);
  }
  // Appending a path that starts with "/" would replace home: home / "/Bilder" is "/Bilder".
  while (value.starts_with('/')) {
    value.remove_prefix(1);
  }
  return value.empty() ? home : home / value;
}

std::optional<std::string> readSmallFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  std::string contents(kMaxUserDirsBytes, '\0');
  in.read(contents.data(), static_cast<std::streamsize>(contents.size()));
  // A file shorter than the buffer sets the fail and end-of-file bits, which is the normal case;
  // only bad() signals a read error.
  if (in.bad()) {
    return std::nullopt;
  }
  // gcount() is the number of bytes read; a longer file is cut at 65,536 bytes.
  contents.resize(static_cast<std::size_t>(in.gcount()));
  return contents;
}

}  // namespace

std::optional<std::filesystem::path> user_dir_from_user_dirs(std::string_view contents, std::string_view key,
                                                             const std::filesystem::path& home) {
  // The file is read as C text: nothing after a NUL counts.
  contents = contents.substr(0, contents.find('\0'));
  std::optional<std::filesystem::path> found;
  while (!contents.empty()) {
    const std::size_t end = contents.find('\n');
    const std::string_view line = contents.substr(0, end);
    // Removes at least the newline, so the loop ends; a last line without one is taken whole.
    contents.remove_prefix(end == std::string_view::npos ? contents.size() : end + 1);
    if (auto folder = folderOnLine(line, key, home)) {
      // The search goes on after a match, so that a later line can override this one.
      found = std::move(folder);
    }
  }
  return found;
}

std::filesystem::path user_config_folder(const char* xdgConfigHome, const std::filesystem::path& home) {
  if (xdgConfigHome != nullptr && xdgConfigHome[0] == '/') {
    return xdgConfigHome;
  }
  return home / ".config";
}

std::filesystem::path resolve_pictures_folder(const std::filesystem::path& home, const char* xdgConfigHome) {
  const auto file = user_config_folder(xdgConfigHome, home) / "user-dirs.dirs";
  if (auto contents = readSmallFile(file)) {
    if (auto pictures = user_dir_from_user_dirs(*contents, "XDG_PICTURES_DIR", home)) {
      return *pictures;
    }
  }
  return home / "Pictures";
}

}  // namespace gbx::host
