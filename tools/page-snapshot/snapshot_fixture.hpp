#pragma once
// One picture of the page to take: a JSON object with, all optional,
//   "size":    [width, height] of the window in pixels (default 1200 x 800),
//   "state":   an AppState (field names as in the state record) that the
//              controller's render function writes onto the page first,
//   "patches": a patch list applied after that,
//   "overlay": the id of one overlay to show last,
//   "pictures": {URL path: SVG markup} served under the page's picture URLs
//              ("/thumb/...", "/preview/..."), as the program serves the queue's.
// A bare JSON array is taken as a patch list alone.
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "core/json.hpp"
#include "ui/controller/view/app_state.hpp"

namespace gbx::tools {

struct SnapshotFixture {
  int width = 1200;
  int height = 800;
  std::optional<ui::AppState> state;
  Json patches = Json::array();
  std::optional<std::string> overlay;
  std::map<std::string, std::string> pictures;
};

[[nodiscard]] std::expected<SnapshotFixture, std::string> parseSnapshotFixture(const Json& json);
[[nodiscard]] std::expected<SnapshotFixture, std::string> readSnapshotFixture(
    const std::filesystem::path& file);

}  // namespace gbx::tools
