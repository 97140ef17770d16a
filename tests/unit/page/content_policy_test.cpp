// The compiled-in page's content security policy: the page may load its own
// script, style sheet and pictures and nothing else, so that a file name or any
// other outside text that became markup still could not run or fetch anything.
// A policy that allows more than this fails here.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

#include "ui/page/page_assets.hpp"

namespace gbx::ui::page {
namespace {

std::string_view fileText(std::string_view name) {
  for (const auto& file : embeddedFiles()) {
    if (file.name == name) {
      return {reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size()};
    }
  }
  return {};
}

// The content of the page's one CSP meta element; empty when there is none.
std::string policyOf(std::string_view html, int& found) {
  constexpr std::string_view kMarker = R"(http-equiv="Content-Security-Policy")";
  found = 0;
  std::string policy;
  for (auto at = html.find(kMarker); at != std::string_view::npos; at = html.find(kMarker, at + 1)) {
    ++found;
    const auto end = html.find('>', at);
    const std::string_view tag = html.substr(at, end - at);
    constexpr std::string_view kContent = R"(content=")";
    const auto start = tag.find(kContent);
    if (start == std::string_view::npos) {
      continue;
    }
    const auto close = tag.find('"', start + kContent.size());
    policy = std::string(tag.substr(start + kContent.size(), close - start - kContent.size()));
  }
  return policy;
}

// Directive -> its sources, as the browser reads the policy.
std::map<std::string, std::set<std::string>> directivesOf(const std::string& policy) {
  std::map<std::string, std::set<std::string>> directives;
  std::istringstream parts(policy);
  for (std::string part; std::getline(parts, part, ';');) {
    std::istringstream words(part);
    std::string name;
    if (!(words >> name)) {
      continue;
    }
    auto& sources = directives[name];
    for (std::string source; words >> source;) {
      sources.insert(source);
    }
  }
  return directives;
}

TEST(ContentPolicy, ThePageMayLoadItsOwnFilesAndPicturesAndNothingElse) {
  int metas = 0;
  const std::string policy = policyOf(fileText("index.html"), metas);
  ASSERT_EQ(metas, 1) << "one policy, in the page itself";
  // What the page needs today; a directive missing from the page falls back to
  // default-src 'none' (or, for base-uri and form-action, to anything at all).
  const std::map<std::string, std::set<std::string>> allowed = {
      {"default-src", {"'none'"}},
      {"script-src", {"'self'"}},
      {"style-src", {"'self'"}},
      {"img-src",
       {"glimmerbox://localhost/assets/", "glimmerbox://localhost/thumb/",
        "glimmerbox://localhost/preview/"}},
      {"base-uri", {"'none'"}},
      {"form-action", {"'none'"}},
  };
  const auto directives = directivesOf(policy);
  for (const auto& [name, sources] : directives) {
    const auto permitted = allowed.find(name);
    if (permitted == allowed.end()) {
      // Another directive may only take more away.
      EXPECT_EQ(sources, std::set<std::string>{"'none'"}) << name;
      continue;
    }
    for (const auto& source : sources) {
      EXPECT_TRUE(permitted->second.contains(source)) << name << " allows " << source;
    }
  }
  for (const char* fallsOpen : {"default-src", "base-uri", "form-action"}) {
    ASSERT_TRUE(directives.contains(fallsOpen)) << fallsOpen;
    EXPECT_EQ(directives.at(fallsOpen), std::set<std::string>{"'none'"}) << fallsOpen;
  }
}

}  // namespace
}  // namespace gbx::ui::page
