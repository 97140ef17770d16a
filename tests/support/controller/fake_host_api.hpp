#pragma once
// A host for controller tests: commands answer from values the test sets, fail
// with a text the test gives, and are noted in the order they were called;
// events are delivered on the loop to the listeners subscribed when emitted,
// as the bridge does, except that callback URLs nobody listens for are kept for
// the next listener, as the host keeps them.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/event_loop.hpp"
#include "ui/controller/context/host_api.hpp"

namespace gbx::test {

struct HostCall {
  std::string command;
  Json args;
};

class FakeHostApi final : public ui::HostApi {
 public:
  explicit FakeHostApi(core::EventLoop& loop) : loop_(loop) {}

  // Answers.
  std::vector<std::string> screenshotDirs{"/home/ada/Desktop"};
  std::vector<std::string> recentScreenshots;
  std::map<std::string, Json> modifiedMs;  // unknown paths answer null
  std::string redirectUrl =
      "http://127.0.0.1:38965/auth/callback?platform=desktop&return_to=glimmerbox%3A%2F%2Fauth%2Fcallback";
  bool watcherRunning = false;
  bool hideToTrayOnClose = true;
  int quitRequests = 0;
  int websiteRequests = 0;
  // Runs inside each successful start_screenshot_watcher (a watcher that
  // announces a file as soon as it runs, say).
  std::function<void()> whenWatcherStarts;

  // Every call of command fails with text from now on (until healed).
  void fail(const std::string& command, std::string text) { failures_[command] = std::move(text); }
  void heal(const std::string& command) { failures_.erase(command); }

  void emitScreenshot(const std::string& path);
  void emitOauthCallback(const std::string& url);

  [[nodiscard]] const std::vector<HostCall>& calls() const { return calls_; }
  [[nodiscard]] int count(const std::string& command) const;
  [[nodiscard]] std::size_t screenshotListeners() const { return screenshotListeners_.size(); }
  [[nodiscard]] std::size_t callbackListeners() const { return callbackListeners_.size(); }

  ui::HostResult<void> setHideToTrayOnClose(bool enabled) override;
  ui::HostResult<std::vector<std::string>> getDefaultScreenshotDirs() override;
  ui::HostResult<std::vector<std::string>> listRecentScreenshots(std::uint32_t maxItems,
                                                                 std::uint32_t lookbackHours) override;
  ui::HostResult<Json> getScreenshotModifiedMs(const std::string& path) override;
  ui::HostResult<void> startScreenshotWatcher() override;
  ui::HostResult<void> stopScreenshotWatcher() override;
  ui::HostResult<std::string> getOauthRedirectUrl() override;
  ui::HostResult<void> openWebsite() override;
  ui::HostResult<void> quitApp() override;
  Unlisten onScreenshotCreated(std::function<void(const std::string& path)> handler) override;
  Unlisten onOauthCallbackUrl(std::function<void(const std::string& url)> handler) override;

 private:
  using Listeners = std::map<int, std::function<void(const std::string&)>>;
  // Notes the call; the failure text when the test made the command fail.
  std::optional<std::string> call(const std::string& command, Json args = Json::object());
  void emit(Listeners& listeners, const std::string& value);
  Unlisten listen(Listeners& listeners, std::function<void(const std::string&)> handler);

  core::EventLoop& loop_;
  std::map<std::string, std::string> failures_;
  std::vector<HostCall> calls_;
  Listeners screenshotListeners_;
  Listeners callbackListeners_;
  std::vector<std::string> heldCallbackUrls_;
  int nextListener_ = 1;
};

}  // namespace gbx::test
