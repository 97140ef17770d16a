// Render rows of the screenshot directories and the recent uploads.
#include <ranges>

#include "ui/controller/view/element.hpp"
#include "ui/controller/view/render_rows.hpp"

namespace gbx::ui {

void renderListRows(const AppState& state, PatchWriter& out, const DateTexts& dates) {
  // Compared with the last rebuild as whole lists, so an unchanged list is not
  // rebuilt (two different lists never compare equal, even with "|" in a path).
  Json dirs = Json::array();
  for (const std::string& dir : state.screenshotDirs) {
    dirs.push_back(Element("li").text(dir));
  }
  out.children("dirs-list", std::move(dirs));

  const auto& log = state.recentUploadLog;
  out.hidden("recent-uploads-empty", !log.empty());
  out.hidden("recent-uploads-list", log.empty());
  // An empty log also empties the (hidden) list, so no stale entries wait in it.
  Json items = Json::array();
  for (const RecentUploadEntry& upload : log | std::views::reverse) {
    items.push_back(
        Element("li")
            .cls("recent-upload-item")
            .child(Element("span").cls("recent-upload-name").text(upload.name))
            .child(Element("span").cls("recent-upload-time").text(dates.recentUpload(upload.ts))));
  }
  out.children("recent-uploads-list", std::move(items));
}

}  // namespace gbx::ui
