/*
 * Pins down how Bridge finds commands, reports their failures and delivers events, and how Args
 * turns JSON arguments into typed values or error texts. invoke runs the handler at once and
 * returns its reply, while emit only queues an event for the VirtualLoop, so each event test runs
 * the loop before it looks at the result. The error texts are compared in full, so a change of
 * wording in the bridge or the decoders fails here.
 */
#include "host/bridge/bridge.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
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
  // Names are matched exactly: other letter case or a trailing space makes another name, and the
  // error repeats the name as it was asked for.
  for (const char* name : {"Quit_App", "QUIT_APP", "quit_app ", "nope"}) {
    auto result = bridge.invoke(name);
    // The assertion has to stop the test here, because reading error() from a result that holds a
    // value is undefined.
    ASSERT_FALSE(result.has_value()) << name;
    EXPECT_EQ(result.error(), std::string("Command ") + name + " not found");
  }
}

TEST(Bridge, HandlerThatThrowsGivesOneFailureReplyWithTheErrorText) {
  core::VirtualLoop loop;
  Bridge bridge(loop);
  // The exception must not leave invoke; its what() text becomes the error of the reply, with
  // nothing added.
  bridge.addCommand("throws_error", [](const Json&) -> CommandResult {
    throw std::runtime_error("read_dir failed for /x: disk on fire");
  });
  // An int carries no message to pass on, so the reply names the command instead.
  bridge.addCommand("throws_other", [](const Json&) -> CommandResult { throw 42; });
  bridge.addCommand("ok", [](const Json&) -> CommandResult { return Json(7); });

  auto error = bridge.invoke("throws_error");
  ASSERT_FALSE(error.has_value());
  EXPECT_EQ(error.error(), "read_dir failed for /x: disk on fire");
  auto other = bridge.invoke("throws_other");
  ASSERT_FALSE(other.has_value());
  EXPECT_EQ(other.error(), "command throws_other failed with an unknown error");
  // The bridge goes on answering.
  EXPECT_EQ(bridge.invoke("ok").value(), Json(7));
}

// A command with arguments decodes them; one without ignores whatever it is given.
TEST(Bridge, ArgumentsThatAreNotAnObjectFailOnlyCommandsThatTakeArguments) {
  core::VirtualLoop loop;
  Bridge bridge(loop);
  // Starts as true so that a false slipping through from one of the refused arguments would be
  // noticed.
  bool flag = true;
  bridge.addCommand("set_hide_to_tray_on_close", [&flag](const Json& args) -> CommandResult {
    // The decoder gives either the value or the finished error text, and the handler passes that
    // text on before it touches flag.
    auto enabled = Args("set_hide_to_tray_on_close", args).requiredBool("enabled");
    if (!enabled) {
      return std::unexpected(enabled.error());
    }
    flag = *enabled;
    return Json(nullptr);
  });
  bridge.addCommand("get_default_screenshot_dirs",
                    [](const Json&) -> CommandResult { return Json::array({"/home/u/Desktop"}); });

  const std::string prefix = "invalid args `enabled` for command `set_hide_to_tray_on_close`: ";
  // Each entry pairs arguments that are not an object with the type the message must name. The
  // first two contain a false that a lenient decoder could pick up.
  const std::pair<Json, std::string> refused[] = {
      {Json::array({false}), prefix + "invalid type: sequence, expected a map"},
      {Json("false"), prefix + "invalid type: string \"false\", expected a map"},
      {Json(nullptr), prefix + "invalid type: null, expected a map"},
  };
  for (const auto& [args, text] : refused) {
    auto reply = bridge.invoke("set_hide_to_tray_on_close", args);
    ASSERT_FALSE(reply.has_value()) << args.dump();
    EXPECT_EQ(reply.error(), text);
    EXPECT_TRUE(flag) << "the flag must stay as it was";
  }
  // This handler never looks at its arguments, so the same shapes that were refused above, and an
  // empty object, all get the normal answer.
  for (const Json& args : {Json::object(), Json::array(), Json("x"), Json(nullptr)}) {
    auto reply = bridge.invoke("get_default_screenshot_dirs", args);
    ASSERT_TRUE(reply.has_value()) << args.dump();
    EXPECT_EQ(*reply, Json::array({"/home/u/Desktop"}));
  }
}

TEST(Bridge, EventsReachOnlyListenersSubscribedWhenEmitted) {
  core::VirtualLoop loop;
  Bridge bridge(loop);
  std::vector<std::string> early;
  std::vector<std::string> late;
  bridge.listen("screenshot-created", [&](const Json& p) { early.push_back(p.at("path")); });
  // Queued while only the first listener exists. The second one joins before the loop delivers the
  // event and still must not get it, so the audience is settled at emit and not at delivery.
  bridge.emit("screenshot-created", {{"path", "/a.png"}});
  bridge.listen("screenshot-created", [&](const Json& p) { late.push_back(p.at("path")); });
  loop.runUntilIdle();
  EXPECT_EQ(early, std::vector<std::string>{"/a.png"});
  EXPECT_TRUE(late.empty());

  bridge.emit("screenshot-created", {{"path", "/b.png"}});
  loop.runUntilIdle();
  // Just /b.png: the event from before the subscription is not made up for later.
  EXPECT_EQ(late, std::vector<std::string>{"/b.png"});
}

TEST(Bridge, UnlistenedHandlerGetsNothingAlreadyQueued) {
  core::VirtualLoop loop;
  Bridge bridge(loop);
  int calls = 0;
  auto id = bridge.listen("oauth-callback-url", [&](const Json&) { ++calls; });
  bridge.emit("oauth-callback-url", {{"url", "x"}});
  // Comes between emit and delivery. The listener was subscribed when the event was queued, so
  // delivery has to check again that it still is.
  bridge.unlisten(id);
  loop.runUntilIdle();
  EXPECT_EQ(calls, 0);
}

TEST(Bridge, EmitFromAnotherThreadIsDeliveredOnTheLoop) {
  core::VirtualLoop loop;
  Bridge bridge(loop);
  // A default-constructed id stands for no thread, which makes it usable as the mark for "not
  // delivered yet".
  std::thread::id deliveredOn;
  bridge.listen("screenshot-created", [&](const Json&) { deliveredOn = std::this_thread::get_id(); });
  // The join ends the emitting thread before the loop runs, so a delivery on the loop can only
  // carry the id of the test's own thread.
  std::thread([&] { bridge.emit("screenshot-created", {{"path", "/c.png"}}); }).join();
  ASSERT_TRUE(loop.runUntil([&] { return deliveredOn != std::thread::id{}; }));
  EXPECT_EQ(deliveredOn, std::this_thread::get_id());
}

TEST(Bridge, AListenerThatThrowsDoesNotKeepTheEventFromTheOthers) {
  core::VirtualLoop loop;
  Bridge bridge(loop);
  std::vector<std::string> heard;
  // Registered first on purpose: were delivery to stop at the first exception, the second listener
  // would hear nothing.
  bridge.listen("screenshot-created", [](const Json&) { throw std::runtime_error("first listener failed"); });
  bridge.listen("screenshot-created", [&](const Json& p) { heard.push_back(p.at("path")); });
  bridge.emit("screenshot-created", {{"path", "/d.png"}});
  // The failure reaches the loop (which reports it) once every listener had the event.
  EXPECT_THROW(loop.runUntilIdle(), std::runtime_error);
  EXPECT_EQ(heard, std::vector<std::string>{"/d.png"});
}

// One value for maxItems and the error text it must give, with what naming the case in a failure
// message.
struct DecodeCase {
  const char* what;
  Json args;
  std::string expected;  // "" = decodes
};

TEST(Args, DecodesWithTheBridgeTexts) {
  const std::string prefix = "invalid args `maxItems` for command `list_recent_screenshots`: ";
  // For an optional number an absent key and an explicit null both decode. A float is refused even
  // when it is whole: 3.0 is reported as a floating point and is not turned into 3. A negative
  // integer has the right type but lies outside u64, so its text says "invalid value" where the
  // others say "invalid type".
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

// Checks three ways in which a required key can fail: absent, of the wrong type, and null.
TEST(Args, RequiredKeysNameCommandAndKey) {
  const Json empty = Json::object();
  EXPECT_EQ(
      Args("set_hide_to_tray_on_close", empty).requiredBool("enabled").error(),
      "invalid args `enabled` for command `set_hide_to_tray_on_close`: command set_hide_to_tray_on_close "
      "missing required key enabled");
  // A key that is present but of the wrong type gets a text about the type, not the one about a
  // missing key.
  const Json wrong = {{"path", 5}};
  EXPECT_EQ(
      Args("get_screenshot_modified_ms", wrong).requiredString("path").error(),
      "invalid args `path` for command `get_screenshot_modified_ms`: invalid type: integer `5`, expected a "
      "string");
  // Null counts as a wrong type for a required key, while for the optional number above it
  // decodes.
  const Json nullBool = {{"enabled", nullptr}};
  EXPECT_EQ(Args("set_hide_to_tray_on_close", nullBool).requiredBool("enabled").error(),
            "invalid args `enabled` for command `set_hide_to_tray_on_close`: invalid type: null, expected a "
            "boolean");
}

// Each decoder refuses a non-object under its own key and its own command name,
// before looking at (or defaulting) the key itself.
TEST(Args, NonObjectArgumentsGiveTheInvalidArgumentTextAtTheFirstKey) {
  struct Case {
    const char* what;
    Json args;
    std::string description;
  };
  // Here the whole argument has the wrong shape, not a value inside it. Null is therefore refused
  // even by optionalU64, although {"maxItems": null} decodes.
  const Case cases[] = {
      {"array", Json::array({1, 2}), "invalid type: sequence, expected a map"},
      {"empty array", Json::array(), "invalid type: sequence, expected a map"},
      {"string", Json("{}"), "invalid type: string \"{}\", expected a map"},
      {"integer", Json(5), "invalid type: integer `5`, expected a map"},
      {"boolean", Json(true), "invalid type: boolean `true`, expected a map"},
      {"null", Json(nullptr), "invalid type: null, expected a map"},
  };
  // Every shape goes through all three decoders, and only the key and the command name in the
  // prefix may differ between the texts.
  for (const auto& c : cases) {
    EXPECT_EQ(Args("list_recent_screenshots", c.args).optionalU64("maxItems").error(),
              "invalid args `maxItems` for command `list_recent_screenshots`: " + c.description)
        << c.what;
    EXPECT_EQ(Args("get_screenshot_modified_ms", c.args).requiredString("path").error(),
              "invalid args `path` for command `get_screenshot_modified_ms`: " + c.description)
        << c.what;
    EXPECT_EQ(Args("set_hide_to_tray_on_close", c.args).requiredBool("enabled").error(),
              "invalid args `enabled` for command `set_hide_to_tray_on_close`: " + c.description)
        << c.what;
  }
}

}  // namespace
}  // namespace gbx::host
