#include "host/bridge/bridge.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/virtual_loop.hpp"
#include "host/bridge/args.hpp"

namespace gbx::host {
namespace {

TEST(Bridge, UnknownOrMiscasedCommandIsNotFound) {
  core::VirtualLoop loop;
  Bridge bridge(loop);
  bridge.addCommand("quit_app", [](const Json&) -> CommandResult { return Json(nullptr); });
  EXPECT_EQ(bridge.invoke("quit_app").value(), Json(nullptr));
  for (const char* name : {"Quit_App", "QUIT_APP", "quit_app ", "nope"}) {
    auto result = bridge.invoke(name);
    ASSERT_FALSE(result.has_value()) << name;
    EXPECT_EQ(result.error(), std::string("Command ") + name + " not found");
  }
}

TEST(Bridge, EventsReachOnlyListenersSubscribedWhenEmitted) {
  core::VirtualLoop loop;
  Bridge bridge(loop);
  std::vector<std::string> early;
  std::vector<std::string> late;
  bridge.listen("screenshot-created", [&](const Json& p) { early.push_back(p.at("path")); });
  bridge.emit("screenshot-created", {{"path", "/a.png"}});
  bridge.listen("screenshot-created", [&](const Json& p) { late.push_back(p.at("path")); });
  loop.runUntilIdle();
  EXPECT_EQ(early, std::vector<std::string>{"/a.png"});
  EXPECT_TRUE(late.empty());

  bridge.emit("screenshot-created", {{"path", "/b.png"}});
  loop.runUntilIdle();
  EXPECT_EQ(late, std::vector<std::string>{"/b.png"});
}

TEST(Bridge, UnlistenedHandlerGetsNothingAlreadyQueued) {
  core::VirtualLoop loop;
  Bridge bridge(loop);
  int calls = 0;
  auto id = bridge.listen("oauth-callback-url", [&](const Json&) { ++calls; });
  bridge.emit("oauth-callback-url", {{"url", "x"}});
  bridge.unlisten(id);
  loop.runUntilIdle();
  EXPECT_EQ(calls, 0);
}

TEST(Bridge, EmitFromAnotherThreadIsDeliveredOnTheLoop) {
  core::VirtualLoop loop;
  Bridge bridge(loop);
  std::thread::id deliveredOn;
  bridge.listen("screenshot-created", [&](const Json&) { deliveredOn = std::this_thread::get_id(); });
  std::thread([&] { bridge.emit("screenshot-created", {{"path", "/c.png"}}); }).join();
  ASSERT_TRUE(loop.runUntil([&] { return deliveredOn != std::thread::id{}; }));
  EXPECT_EQ(deliveredOn, std::this_thread::get_id());
}

struct DecodeCase {
  const char* what;
  Json args;
  std::string expected;  // "" = decodes
};

TEST(Args, DecodesWithTheBridgeTexts) {
  const std::string prefix = "invalid args `maxItems` for command `list_recent_screenshots`: ";
  const DecodeCase cases[] = {
      {"absent", Json::object(), ""},
      {"null", {{"maxItems", nullptr}}, ""},
      {"zero", {{"maxItems", 0}}, ""},
      {"negative", {{"maxItems", -1}}, prefix + "invalid value: integer `-1`, expected u64"},
      {"fraction", {{"maxItems", 2.5}}, prefix + "invalid type: floating point `2.5`, expected u64"},
      {"whole float", {{"maxItems", 3.0}}, prefix + "invalid type: floating point `3.0`, expected u64"},
      {"string", {{"maxItems", "24"}}, prefix + "invalid type: string \"24\", expected u64"},
      {"bool", {{"maxItems", true}}, prefix + "invalid type: boolean `true`, expected u64"},
      {"array", {{"maxItems", Json::array()}}, prefix + "invalid type: sequence, expected u64"},
  };
  for (const auto& c : cases) {
    auto decoded = Args("list_recent_screenshots", c.args).optionalU64("maxItems");
    if (c.expected.empty()) {
      EXPECT_TRUE(decoded.has_value()) << c.what;
    } else {
      ASSERT_FALSE(decoded.has_value()) << c.what;
      EXPECT_EQ(decoded.error(), c.expected) << c.what;
    }
  }
}

TEST(Args, RequiredKeysNameCommandAndKey) {
  const Json empty = Json::object();
  EXPECT_EQ(
      Args("set_hide_to_tray_on_close", empty).requiredBool("enabled").error(),
      "invalid args `enabled` for command `set_hide_to_tray_on_close`: command set_hide_to_tray_on_close "
      "missing required key enabled");
  const Json wrong = {{"path", 5}};
  EXPECT_EQ(
      Args("get_screenshot_modified_ms", wrong).requiredString("path").error(),
      "invalid args `path` for command `get_screenshot_modified_ms`: invalid type: integer `5`, expected a "
      "string");
  const Json nullBool = {{"enabled", nullptr}};
  EXPECT_EQ(Args("set_hide_to_tray_on_close", nullBool).requiredBool("enabled").error(),
            "invalid args `enabled` for command `set_hide_to_tray_on_close`: invalid type: null, expected a "
            "boolean");
}

}  // namespace
}  // namespace gbx::host
