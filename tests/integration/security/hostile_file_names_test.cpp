// Screenshot file names made to attack whatever shows them: markup, quotes,
// control characters and right-to-left overrides. The page shows each as plain
// text wherever a name appears (the queue, the removal dialog, the recent
// uploads), never as elements or attributes, and the service receives each
// with its exact name.
#include <gtest/gtest.h>

#include "integration/controller/controller_rig.hpp"

namespace gbx::test {
namespace {

using namespace std::chrono_literals;

const std::vector<std::string> kNames = {
    "<img src=x onerror=alert(document.cookie)> Screenshot.png",
    "Screenshot \"quoted\" 'single' &amp; <b>bold<svg onload=alert(1)><script>alert(2)<\\script>.png",
    "Screenshot \x01\x07\x1b[31m\ttab\nline\rreturn.png",
    "Screenshot \u202Egnp.exe\u200F \u2066isolated\u2069.png",
};

// Every element of a rendered subtree: its tag, and that no attribute is an
// event handler or carries a script URL.
void collectElements(const Json& node, std::vector<std::string>& tags) {
  if (node.contains("tag")) {
    tags.push_back(node["tag"]);
  }
  if (node.contains("attrs")) {
    for (const auto& [name, value] : node["attrs"].items()) {
      EXPECT_FALSE(name.starts_with("on")) << "an event handler attribute: " << name;
      if (value.is_string()) {
        EXPECT_EQ(value.get<std::string>().find("javascript:"), std::string::npos) << name;
      }
    }
  }
  if (node.contains("children")) {
    for (const Json& child : node["children"]) {
      collectElements(child, tags);
    }
  }
}

std::vector<std::string> tagsIn(const Json& children) {
  std::vector<std::string> tags;
  for (const Json& child : children) {
    collectElements(child, tags);
  }
  std::sort(tags.begin(), tags.end());
  return tags;
}

struct HostileRig : ControllerRig {
  std::vector<std::string> paths;
  HostileRig() {
    for (const auto& name : kNames) {
      paths.push_back(putOnDesktop(name, "\x89PNG " + name));
      host.recentScreenshots.push_back(paths.back());
    }
  }
};

TEST(HostileFileNames, AreShownAsTextInTheQueueAndTheRemovalDialog) {
  HostileRig rig;
  rig.startSignedIn();
  const Json items = rig.dom.children("backlog-list");
  ASSERT_EQ(items.size(), kNames.size());
  std::vector<std::string> shown;
  for (const Json& item : items) {
    shown.push_back(item["children"][1]["children"][0]["text"]);
  }
  std::sort(shown.begin(), shown.end());
  std::vector<std::string> expected = kNames;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(shown, expected);
  // Per entry exactly the elements the queue draws: no element came from a name.
  std::vector<std::string> perItem = tagsIn(Json::array({items[0]}));
  for (const Json& item : items) {
    EXPECT_EQ(tagsIn(Json::array({item})), perItem);
  }
  EXPECT_EQ(std::count(perItem.begin(), perItem.end(), "img"), 1) << "the thumbnail only";
  EXPECT_EQ(std::count(perItem.begin(), perItem.end(), "script"), 0);

  for (std::size_t i = 0; i < kNames.size(); ++i) {
    rig.dom.send({{"type", "list-click"},
                  {"id", "backlog-list"},
                  {"action", "ignore"},
                  {"path", rig.paths[i]},
                  {"tag", "button"}});
    ASSERT_TRUE(rig.dom.visible("ignore-confirm-overlay"));
    EXPECT_EQ(rig.dom.text("ignore-confirm-filename"), kNames[i]);
    EXPECT_EQ(rig.dom.text("ignore-confirm-text"),
              "Remove " + kNames[i] + " from the queue? This will not delete the image file.");
    EXPECT_EQ(rig.dom.children("ignore-confirm-filename"),
              Json::array({Json{{"tag", "#text"}, {"text", kNames[i]}}}))
        << "one text node, no element";
    rig.dom.send({{"type", "click"}, {"id", "ignore-confirm-cancel"}});
  }

  // The preview's address names a token, never the file.
  rig.dom.send({{"type", "list-click"},
                {"id", "backlog-list"},
                {"action", ""},
                {"path", rig.paths[0]},
                {"tag", "img"}});
  const auto src = rig.dom.attr("image-preview-image", "src");
  ASSERT_TRUE(src.has_value());
  EXPECT_EQ(src->find("onerror"), std::string::npos) << *src;
}

TEST(HostileFileNames, ReachTheServiceWithTheirExactNamesAndShowAsTextInRecentUploads) {
  HostileRig rig;
  rig.startSignedIn();
  rig.dom.send({{"type", "click"}, {"id", "backlog-select-all-btn"}});
  rig.dom.send({{"type", "click"}, {"id", "backlog-upload-btn"}});
  rig.settle(5s);
  rig.settle();

  std::vector<std::string> received;
  for (const auto& upload : rig.uploads()) {
    const auto* file = standin::findPart(upload.parts, "screenshots");
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(file->fileName.has_value());
    received.push_back(*file->fileName);
    EXPECT_EQ(file->bytes, "\x89PNG " + *file->fileName) << "the file's own bytes";
  }
  std::sort(received.begin(), received.end());
  std::vector<std::string> expected = kNames;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(received, expected);
  for (const auto& path : rig.paths) {
    EXPECT_EQ(rig.ledgerEntry(path)["status"], "uploaded") << path;
  }

  const Json recent = rig.dom.children("recent-uploads-list");
  ASSERT_EQ(recent.size(), kNames.size());
  std::vector<std::string> shown;
  for (const Json& item : recent) {
    shown.push_back(item["children"][0]["text"]);
  }
  std::sort(shown.begin(), shown.end());
  EXPECT_EQ(shown, expected);
  for (const Json& item : recent) {
    EXPECT_EQ(tagsIn(Json::array({item})), (std::vector<std::string>{"li", "span", "span"}));
  }
}

}  // namespace
}  // namespace gbx::test
