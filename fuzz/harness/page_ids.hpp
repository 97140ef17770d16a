/*
 * Scans the embedded index.html for id attributes on first use and keeps the list, in markup
 * order, for the rest of the process.
 */
#pragma once
// The element ids of the program's page, as its compiled-in markup gives them.
#include <regex>
#include <string>
#include <vector>

#include "ui/page/page_assets.hpp"

namespace gbx::fuzz {

[[nodiscard]] inline const std::vector<std::string>& pageIds() {
  static const std::vector<std::string> ids = [] {
    std::vector<std::string> found;
    for (const auto& file : ui::page::embeddedFiles()) {
      if (file.name != "index.html") {
        continue;
      }
      const std::string html(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size());
      // The leading \s keeps data-id="x" from matching, while <div id="a"> gives a; single-quoted
      // or empty ids are passed over.
      const std::regex idAttribute(R"re(\sid="([^"]+)")re");
      for (auto it = std::sregex_iterator(html.begin(), html.end(), idAttribute);
           it != std::sregex_iterator(); ++it) {
        // Group 1 is copied out because the match only points into html.
        found.push_back((*it)[1]);
      }
    }
    return found;
  }();
  return ids;
}

}  // namespace gbx::fuzz
