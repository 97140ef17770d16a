/*
 * Drives BridgeHostApi through a real Bridge on a VirtualLoop, with canned handlers in place of
 * the host's commands. A call goes from the typed method to the handler, which records the
 * arguments, and the answer comes straight back to be decoded. Events take another path: emit
 * queues them, and listeners hear of them when the loop runs, so the tests emit, run the loop and
 * then compare. Callback URLs are the exception, as the host keeps them while nobody listens.
 */
#include "host/bridge/bridge_host_api.hpp"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "core/virtual_loop.hpp"

namespace gbx::host {
namespace {

// A bridge whose commands answer with what the test says and note their arguments.
struct HostApiFixture : ::testing::Test {
  // The order of these members matters: bridge is built on loop and host on bridge, and they are
  // destroyed in reverse.
  core::VirtualLoop loop;
  Bridge bridge{loop};
  BridgeHostApi host{bridge};
  std::map<std::string, Json> argsSeen;

  void answer(const std::string& command, CommandResult result) {
    // command and result are captured by copy because the handler runs long after this call has
    // returned; argsSeen keeps only the latest arguments for each command.
    bridge.addCommand(command, [this, command, result](const Json& args) {
      argsSeen[command] = args;
      return result;
    });
  }
};

TEST_F(HostApiFixture, CommandsGetTheirArgumentsAndAnswersAreRead) {
  answer("set_hide_to_tray_on_close", Json(nullptr));
  answer("get_default_screenshot_dirs", Json{"/home/u/Desktop", "/home/u/Pictures/Screenshots"});
  answer("list_recent_screenshots", Json{"/home/u/Desktop/Screenshot 1.png"});
  answer("get_screenshot_modified_ms", Json(1700000000123));
  answer("get_oauth_redirect_url", Json("http://127.0.0.1:38965/auth/callback"));

  // The true means that the command succeeded; the flag that was sent is false, as the recorded
  // arguments show.
  EXPECT_TRUE(host.setHideToTrayOnClose(false));
  EXPECT_EQ(argsSeen["set_hide_to_tray_on_close"], (Json{{"enabled", false}}));
  EXPECT_EQ(host.getDefaultScreenshotDirs().value(),
            (std::vector<std::string>{"/home/u/Desktop", "/home/u/Pictures/Screenshots"}));
  EXPECT_EQ(host.listRecentScreenshots(250, 168).value(),
            std::vector<std::string>{"/home/u/Desktop/Screenshot 1.png"});
  // The two positional numbers must land under the right keys: 250 as maxItems and 168 as
  // lookbackHours.
  EXPECT_EQ(argsSeen["list_recent_screenshots"], (Json{{"maxItems", 250}, {"lookbackHours", 168}}));
  EXPECT_EQ(host.getScreenshotModifiedMs("/d/a.png").value(), Json(1700000000123));
  EXPECT_EQ(argsSeen["get_screenshot_modified_ms"], (Json{{"path", "/d/a.png"}}));
  EXPECT_EQ(host.getOauthRedirectUrl().value(), "http://127.0.0.1:38965/auth/callback");
}

TEST_F(HostApiFixture, FailuresCarryTheHostsTextAndWrongShapesAreFailures) {
  answer("start_screenshot_watcher", std::unexpected(std::string("No screenshot directories found")));
  // One element of the wrong type spoils the whole list: "/ok" is not handed back on its own.
  answer("get_default_screenshot_dirs", Json{"/ok", 5});
  answer("list_recent_screenshots", Json("not a list"));
  answer("get_oauth_redirect_url", Json(7));

  EXPECT_EQ(host.startScreenshotWatcher().error(), "No screenshot directories found");
  // No handler was added for this command, so the text is the bridge's own and passes through the
  // host unchanged.
  EXPECT_EQ(host.stopScreenshotWatcher().error(), "Command stop_screenshot_watcher not found");
  EXPECT_FALSE(host.getDefaultScreenshotDirs().has_value());
  EXPECT_FALSE(host.listRecentScreenshots(1, 1).has_value());
  EXPECT_FALSE(host.getOauthRedirectUrl().has_value());
}

TEST_F(HostApiFixture, EventsAreReadFromTheirPayloadsUntilUnlistened) {
  std::vector<std::string> paths;
  std::vector<std::string> urls;
  auto stopPaths = host.onScreenshotCreated([&](const std::string& p) { paths.push_back(p); });
  auto stopUrls = host.onOauthCallbackUrl([&](const std::string& u) { urls.push_back(u); });

  bridge.emit("screenshot-created", {{"path", "/d/a.png"}});
  bridge.emit("screenshot-created", {{"path", 12}});             // not a screenshot event
  bridge.emit("screenshot-created", Json::array({"/d/b.png"}));  // neither
  bridge.emit("oauth-callback-url", {{"url", "http://127.0.0.1:38965/auth/callback?code=x"}});
  // Both subscriptions are still waiting at this point; the four queued events are delivered here,
  // and the two malformed ones are dropped without an error.
  loop.runUntilIdle();
  EXPECT_EQ(paths, std::vector<std::string>{"/d/a.png"});
  EXPECT_EQ(urls, std::vector<std::string>{"http://127.0.0.1:38965/auth/callback?code=x"});

  stopPaths();
  // Stopping a second time must do nothing.
  stopPaths();
  bridge.emit("screenshot-created", {{"path", "/d/c.png"}});
  loop.runUntilIdle();
  EXPECT_EQ(paths.size(), 1U);
  stopUrls();
}

// A browser sign-in that ends before the controller listens is not lost: the
// URLs wait, in order, for the next listener; once it listens they go to it alone.
TEST_F(HostApiFixture, CallbackUrlsThatComeBeforeAnyListenerWaitForTheNext) {
  bridge.emit("oauth-callback-url", {{"url", "http://127.0.0.1:38965/auth/callback"}});
  bridge.emit("oauth-callback-url", {{"url", 7}});  // not a callback event
  bridge.emit("oauth-callback-url", {{"url", "http://127.0.0.1:38965/auth/callback#access_token=a"}});
  // Draining the loop before anyone subscribes makes the host itself take in the URLs, so the
  // listener below can get them only from what was held.
  loop.runUntilIdle();

  std::vector<std::string> urls;
  auto stop = host.onOauthCallbackUrl([&](const std::string& u) { urls.push_back(u); });
  // The held URLs are handed over inside the subscribing call, oldest first, without another run
  // of the loop.
  EXPECT_EQ(urls, (std::vector<std::string>{"http://127.0.0.1:38965/auth/callback",
                                            "http://127.0.0.1:38965/auth/callback#access_token=a"}));
  bridge.emit("oauth-callback-url", {{"url", "later"}});
  loop.runUntilIdle();
  EXPECT_EQ(urls.back(), "later");
  stop();

  // Nobody listens again: kept for the next one, only the newest few.
  for (std::size_t i = 0; i < BridgeHostApi::kHeldCallbackUrls + 2; ++i) {
    // Two more URLs are sent than the host keeps, so u0 and u1 are pushed out and u2 is the oldest
    // one left.
    bridge.emit("oauth-callback-url", {{"url", "u" + std::to_string(i)}});
  }
  loop.runUntilIdle();
  std::vector<std::string> next;
  auto stopNext = host.onOauthCallbackUrl([&](const std::string& u) { next.push_back(u); });
  ASSERT_EQ(next.size(), BridgeHostApi::kHeldCallbackUrls);
  EXPECT_EQ(next.front(), "u2");
  // The three are the two held URLs and "later".
  EXPECT_EQ(urls.size(), 3U) << "the ended subscription hears nothing more";
  stopNext();
}

}  // namespace
}  // namespace gbx::host
