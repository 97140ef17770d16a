/*
 * Builds one sentence from the watched folders, shortening each against home before joining them.
 */
#include "ui/controller/text/watch_notice.hpp"

namespace gbx::ui {
namespace {

std::string shortened(const std::string& dir, std::string_view home) {
  // "/home/ada/" becomes "/home/ada", so that what follows it in a folder still starts with the
  // slash tested below.
  while (home.size() > 1 && home.ends_with('/')) {
    home.remove_suffix(1);
  }
  // With home empty or "/", a prefix match would put "~" before every absolute path.
  if (home.empty() || home == "/" || !dir.starts_with(home)) {
    return dir;
  }
  const std::string_view rest = std::string_view(dir).substr(home.size());
  if (rest.empty()) {
    return "~";
  }
  // /home/ada2 is not inside /home/ada.
  return rest.front() == '/' ? "~" + std::string(rest) : dir;
}

}  // namespace

std::string watchNoticeText(const std::vector<std::string>& dirs, std::string_view home) {
  std::string folders;
  for (std::size_t i = 0; i < dirs.size(); ++i) {
    if (i > 0) {
      folders += i + 1 == dirs.size() ? " and " : ", ";
    }
    folders += shortened(dirs[i], home);
  }
  // Without folders the sentence still needs an object.
  if (folders.empty()) {
    folders = "your screenshot folders";
  }
  return "Glimmerbox uploads new screenshots from " + folders + ". Change this in Settings.";
}

}  // namespace gbx::ui
