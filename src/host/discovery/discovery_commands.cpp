/*
 * Adapts the folder and file lookups to the bridge: arguments are decoded from JSON, the lookup
 * runs, and its paths go back as text. No state is kept between requests, so the folders are
 * worked out again each time. An error from decoding or from a lookup becomes the command's error
 * unchanged.
 */
#include "host/discovery/discovery_commands.hpp"

#include "host/bridge/args.hpp"
#include "host/discovery/modified_time.hpp"
#include "host/discovery/path_text.hpp"
#include "host/discovery/recent_screenshots.hpp"
#include "host/discovery/screenshot_dirs.hpp"

namespace gbx::host {
namespace {

// Keeps the input's order, so a newest-first listing stays that way; no paths give an empty array,
// not null.
Json pathArray(const std::vector<std::filesystem::path>& paths) {
  Json out = Json::array();
  for (const auto& path : paths) {
    out.push_back(path_text(path));
  }
  return out;
}

}  // namespace

CommandResult get_default_screenshot_dirs_command(const Json& /*args*/) {
  return pathArray(default_screenshot_dirs());
}

CommandResult list_recent_screenshots_command(const Json& args) {
  const Args decoded("list_recent_screenshots", args);
  // Two layers: the outer one reports a decoding error, the inner one may be empty, and then the
  // listing applies its default.
  auto maxItems = decoded.optionalU64("maxItems");
  if (!maxItems) {
    return std::unexpected(maxItems.error());
  }
  auto lookbackHours = decoded.optionalU64("lookbackHours");
  if (!lookbackHours) {
    return std::unexpected(lookbackHours.error());
  }
  // The clock is read once, so both folders are judged against the same cutoff.
  auto paths = list_recent_screenshots(default_screenshot_dirs(),
                                       RecentScreenshotQuery{*maxItems, *lookbackHours}, FileTime::now());
  if (!paths) {
    return std::unexpected(paths.error());
  }
  return pathArray(*paths);
}

CommandResult get_screenshot_modified_ms_command(const Json& args) {
  const Args decoded("get_screenshot_modified_ms", args);
  auto path = decoded.requiredString("path");
  if (!path) {
    return std::unexpected(path.error());
  }
  auto ms = get_screenshot_modified_ms(std::filesystem::path(*path));
  if (!ms) {
    return std::unexpected(ms.error());
  }
  // An empty inner value means there is no regular file at the path, which is an answer and not an
  // error.
  return ms->has_value() ? Json(**ms) : Json(nullptr);
}

void register_discovery_commands(Bridge& bridge) {
  bridge.addCommand("get_default_screenshot_dirs", get_default_screenshot_dirs_command);
  bridge.addCommand("list_recent_screenshots", list_recent_screenshots_command);
  bridge.addCommand("get_screenshot_modified_ms", get_screenshot_modified_ms_command);
}

}  // namespace gbx::host
