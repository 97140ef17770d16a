/*
 * Runs the shell commands through a real Bridge, with recording fakes for the application and the
 * URL opener. The fixture registers the commands on its own state, so a test invokes a command by
 * name and then looks at the reply, the shared flag and what the fakes noted. Failures are checked
 * from both sides: the reply must carry the exact text, and state the command had no business
 * changing must be as before. The flag sits behind a lock that an exception can poison, which one
 * test does deliberately.
 */
#include "host/commands/shell_commands.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>

#include "core/virtual_loop.hpp"
#include "unit/commands/fakes.hpp"

namespace gbx::host {
namespace {

constexpr const char* kWebsite = "https://glimmerbox.test";

class ShellCommandsTest : public ::testing::Test {
 protected:
  // The body runs after the members below are initialised, so the commands are registered on
  // finished objects.
  ShellCommandsTest() { register_shell_commands(bridge, state, app, opener, kWebsite); }

  // Copies the flag out through with(). value() throws if there is no result, so this helper is of
  // no use once breakHideFlag has run.
  bool hideFlag() {
    return state.hide_to_tray_on_close->with([](bool& v) { return v; }).value();
  }

  // An exception that leaves the callback passes through with() and poisons the lock, so later
  // uses of the flag fail.
  void breakHideFlag() {
    EXPECT_THROW(
        (void)state.hide_to_tray_on_close->with([](bool&) -> bool { throw std::runtime_error("boom"); }),
        std::runtime_error);
  }

  core::VirtualLoop loop;
  Bridge bridge{loop};
  SharedState state;
  test::RecordingApp app;
  test::RecordingOpener opener;
};

TEST_F(ShellCommandsTest, SetHideToTrayStoresTheValueAndRepliesNull) {
  EXPECT_TRUE(hideFlag());  // the value every launch starts with

  // False comes first because the flag starts as true; the other way round, the first call would
  // prove nothing.
  auto off = bridge.invoke("set_hide_to_tray_on_close", Json{{"enabled", false}});
  ASSERT_TRUE(off.has_value()) << off.error();
  EXPECT_TRUE(off->is_null());
  EXPECT_FALSE(hideFlag());

  auto on = bridge.invoke("set_hide_to_tray_on_close", Json{{"enabled", true}});
  ASSERT_TRUE(on.has_value());
  EXPECT_TRUE(hideFlag());
}

struct DecodeCase {
  const char* name;
  Json args;
  std::string error;
  // GoogleTest finds this function by the argument's type and prints the JSON in its messages
  // instead of raw bytes.
  friend void PrintTo(const DecodeCase& c, std::ostream* out) { *out << c.args.dump(); }
};

// Takes over the whole fixture, so each parameter gets a fresh bridge and a fresh flag.
class SetHideToTrayDecodingTest : public ShellCommandsTest,
                                  public ::testing::WithParamInterface<DecodeCase> {};

TEST_P(SetHideToTrayDecodingTest, RefusesUndecodableArgumentsAndKeepsTheFlag) {
  // Moves the flag away from its starting value, so a reset to true, or a lenient reading of 1 or
  // [true], would show at the end.
  ASSERT_TRUE(bridge.invoke("set_hide_to_tray_on_close", Json{{"enabled", false}}).has_value());

  auto result = bridge.invoke("set_hide_to_tray_on_close", GetParam().args);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(),
            "invalid args `enabled` for command `set_hide_to_tray_on_close`: " + GetParam().error);
  EXPECT_FALSE(hideFlag());
}

// The ending of the text when the key is absent. "Enabled" with a capital counts as absent too.
const std::string kMissing = "command set_hide_to_tray_on_close missing required key enabled";

// The lambda at the end turns name into part of the test's name, so names must be unique and free
// of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Arguments, SetHideToTrayDecodingTest,
    ::testing::Values(
        DecodeCase{"Empty", Json::object(), kMissing},
        DecodeCase{"KeyNamesAreCaseSensitive", Json{{"Enabled", true}}, kMissing},
        DecodeCase{"ArgumentsNotAnObject", Json::array({true}), "invalid type: sequence, expected a map"},
        DecodeCase{"ArgumentsAString", Json("true"), "invalid type: string \"true\", expected a map"},
        DecodeCase{"String", Json{{"enabled", "false"}},
                   "invalid type: string \"false\", expected a boolean"},
        DecodeCase{"Null", Json{{"enabled", nullptr}}, "invalid type: null, expected a boolean"},
        DecodeCase{"Integer", Json{{"enabled", 1}}, "invalid type: integer `1`, expected a boolean"},
        DecodeCase{"Negative", Json{{"enabled", -1}}, "invalid type: integer `-1`, expected a boolean"},
        DecodeCase{"Fractional", Json{{"enabled", 0.5}},
                   "invalid type: floating point `0.5`, expected a boolean"},
        DecodeCase{"Sequence", Json{{"enabled", Json::array({false})}},
                   "invalid type: sequence, expected a boolean"},
        DecodeCase{"Map", Json{{"enabled", Json::object()}}, "invalid type: map, expected a boolean"}),
    [](const auto& tested) { return std::string(tested.param.name); });

TEST_F(ShellCommandsTest, ExtraKeysAreIgnored) {
  // maxItems is negative here, which a u64 decoder would refuse; the command succeeds because it
  // reads only its own key.
  auto result =
      bridge.invoke("set_hide_to_tray_on_close", Json{{"enabled", false}, {"maxItems", -3}, {"x", "y"}});
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_FALSE(hideFlag());

  EXPECT_TRUE(bridge.invoke("quit_app", Json{{"force", true}}).has_value());
  // The url in the arguments has no effect: the opener gets the address given at registration.
  EXPECT_TRUE(bridge.invoke("open_website", Json{{"url", "file:///etc/passwd"}}).has_value());
  EXPECT_EQ(opener.opened, std::vector<std::string>{kWebsite});  // the argument never replaces the setting
}

TEST_F(ShellCommandsTest, BrokenFlagLockFailsOnlyThatCommand) {
  breakHideFlag();

  auto result = bridge.invoke("set_hide_to_tray_on_close", Json{{"enabled", false}});
  ASSERT_FALSE(result.has_value());
  // The lock's failure comes back as an ordinary error reply, not as an exception out of invoke.
  EXPECT_EQ(result.error(), "hide_to_tray_on_close lock poisoned");

  // Undecodable arguments are still reported as such: decoding comes first.
  auto undecodable = bridge.invoke("set_hide_to_tray_on_close", Json::object());
  ASSERT_FALSE(undecodable.has_value());
  EXPECT_EQ(undecodable.error(),
            "invalid args `enabled` for command `set_hide_to_tray_on_close`: " + kMissing);

  // The other members and the other commands keep working.
  EXPECT_TRUE(state.watcher->with([](WatcherState& w) { w.running = true; }).has_value());
  // Comparing the whole result with false checks two things at once: that this lock still works
  // and that the value is still false.
  EXPECT_EQ(state.oauth_listener_started->with([](bool& v) { return v; }), false);
  EXPECT_TRUE(bridge.invoke("open_website").has_value());
  EXPECT_TRUE(bridge.invoke("quit_app").has_value());
  EXPECT_EQ(app.exitCodes, std::vector<int>{0});
}

TEST_F(ShellCommandsTest, QuitAppAsksForExitCodeZeroAndRepliesNull) {
  auto result = bridge.invoke("quit_app");
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(result->is_null());
  EXPECT_EQ(app.exitCodes, std::vector<int>{0});
}

TEST_F(ShellCommandsTest, CommandNamesAreExactAndCaseSensitive) {
  // The list covers letter case, a trailing space, camel case and an empty name; none of them may
  // reach a handler.
  for (const char* name : {"Quit_App", "QUIT_APP", "quit_app ", "quitApp", "Set_hide_to_tray_on_close", ""}) {
    auto result = bridge.invoke(name);
    ASSERT_FALSE(result.has_value()) << name;
    EXPECT_EQ(result.error(), "Command " + std::string(name) + " not found");
  }
  EXPECT_TRUE(app.exitCodes.empty());  // the application keeps running
  EXPECT_TRUE(hideFlag());
}

TEST_F(ShellCommandsTest, OpenWebsiteOpensTheServiceUrl) {
  auto result = bridge.invoke("open_website");
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(result->is_null());
  EXPECT_EQ(opener.opened, std::vector<std::string>{kWebsite});
}

TEST_F(ShellCommandsTest, OpenWebsiteReportsTheOpenersErrorAndChangesNothingElse) {
  // Makes the fake return this text as an error. It still notes the URL first, as an attempt.
  opener.failure = "No application is registered as handling this file";
  auto result = bridge.invoke("open_website");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), opener.failure);
  EXPECT_TRUE(app.exitCodes.empty());
  EXPECT_EQ(app.shows, 0);
  EXPECT_TRUE(hideFlag());
}

}  // namespace
}  // namespace gbx::host
