/*
 * Answers host commands from values a test sets and delivers host events to subscribed listeners.
 * Each command first goes through call, which records it and returns the failure text if the test
 * set one; otherwise the command reads or updates the public fields. Events take another path:
 * emit notes who is listening and posts the delivery to the event loop, so handlers run later than
 * the emitting call. Callback URLs that arrive with no listener are held and handed over when one
 * subscribes.
 */
#include "support/controller/fake_host_api.hpp"

#include <algorithm>
#include <memory>
#include <utility>

namespace gbx::test {

// Records the call before looking for a failure, so calls() and count() include the failed ones.
std::optional<std::string> FakeHostApi::call(const std::string& command, Json args) {
  calls_.push_back({command, std::move(args)});
  const auto failure = failures_.find(command);
  return failure == failures_.end() ? std::nullopt : std::optional(failure->second);
}

int FakeHostApi::count(const std::string& command) const {
  return static_cast<int>(std::ranges::count(calls_, command, &HostCall::command));
}

ui::HostResult<void> FakeHostApi::setHideToTrayOnClose(bool enabled) {
  // A failing command returns before the field changes, so a test can check that a refused setting
  // had no effect.
  if (auto failure = call("set_hide_to_tray_on_close", Json{{"enabled", enabled}})) {
    return std::unexpected(*failure);
  }
  hideToTrayOnClose = enabled;
  return {};
}

ui::HostResult<std::vector<std::string>> FakeHostApi::getDefaultScreenshotDirs() {
  if (auto failure = call("get_default_screenshot_dirs")) {
    return std::unexpected(*failure);
  }
  return screenshotDirs;
}

ui::HostResult<std::vector<std::string>> FakeHostApi::listRecentScreenshots(std::uint32_t maxItems,
                                                                            std::uint32_t lookbackHours) {
  if (auto failure =
          call("list_recent_screenshots", Json{{"maxItems", maxItems}, {"lookbackHours", lookbackHours}})) {
    return std::unexpected(*failure);
  }
  return recentScreenshots;
}

ui::HostResult<Json> FakeHostApi::getScreenshotModifiedMs(const std::string& path) {
  if (auto failure = call("get_screenshot_modified_ms", Json{{"path", path}})) {
    return std::unexpected(*failure);
  }
  const auto it = modifiedMs.find(path);
  return it == modifiedMs.end() ? Json(nullptr) : it->second;
}

ui::HostResult<void> FakeHostApi::startScreenshotWatcher() {
  if (auto failure = call("start_screenshot_watcher")) {
    return std::unexpected(*failure);
  }
  // Set before the hook runs, so the hook already sees a running watcher. A screenshot the hook
  // emits is posted to the loop and arrives after this call.
  watcherRunning = true;
  if (whenWatcherStarts) {
    whenWatcherStarts();
  }
  return {};
}

ui::HostResult<void> FakeHostApi::stopScreenshotWatcher() {
  if (auto failure = call("stop_screenshot_watcher")) {
    return std::unexpected(*failure);
  }
  watcherRunning = false;
  return {};
}

ui::HostResult<std::string> FakeHostApi::getOauthRedirectUrl() {
  if (auto failure = call("get_oauth_redirect_url")) {
    return std::unexpected(*failure);
  }
  return redirectUrl;
}

ui::HostResult<void> FakeHostApi::openWebsite() {
  if (auto failure = call("open_website")) {
    return std::unexpected(*failure);
  }
  ++websiteRequests;
  return {};
}

ui::HostResult<void> FakeHostApi::quitApp() {
  call("quit_app");
  ++quitRequests;
  return {};
}

void FakeHostApi::emit(Listeners& listeners, const std::string& value) {
  // Fixes the audience at the time of emitting: a listener added before the loop runs the task
  // does not get this event. Ids grow with each subscription, so map order is subscription order.
  std::vector<int> targets;
  for (const auto& [id, handler] : listeners) {
    targets.push_back(id);
  }
  // Holds the listener map by reference, so this object must still exist when the loop runs the
  // task.
  loop_.post([&listeners, targets, value] {
    for (int id : targets) {
      // Looked up afresh for each id, since a listener may have unsubscribed after the emit or in
      // an earlier handler of this round.
      const auto it = listeners.find(id);
      if (it != listeners.end()) {
        // Calls a copy, because a handler may unsubscribe itself, which destroys the stored
        // function while it would still be running.
        auto handler = it->second;
        handler(value);
      }
    }
  });
}

void FakeHostApi::emitScreenshot(const std::string& path) {
  emit(screenshotListeners_, path);
}

void FakeHostApi::emitOauthCallback(const std::string& url) {
  if (callbackListeners_.empty()) {
    heldCallbackUrls_.push_back(url);
    return;
  }
  emit(callbackListeners_, url);
}

FakeHostApi::Unlisten FakeHostApi::listen(Listeners& listeners,
                                          std::function<void(const std::string&)> handler) {
  // Ids are shared by both maps and not reused, so calling an Unlisten twice erases nothing the
  // second time. It refers to this object's map and must not be called after the object is gone.
  const int id = nextListener_++;
  listeners.emplace(id, std::move(handler));
  return [&listeners, id] { listeners.erase(id); };
}

FakeHostApi::Unlisten FakeHostApi::onScreenshotCreated(std::function<void(const std::string& path)> handler) {
  return listen(screenshotListeners_, std::move(handler));
}

FakeHostApi::Unlisten FakeHostApi::onOauthCallbackUrl(std::function<void(const std::string& url)> handler) {
  // Held URLs go to the handler directly, before it is registered and before the caller has its
  // Unlisten. The list is emptied first, so each URL is handed over once and one emitted from
  // inside the handler cannot disturb the loop.
  for (const auto& url : std::exchange(heldCallbackUrls_, {})) {
    handler(url);
  }
  return listen(callbackListeners_, std::move(handler));
}

}  // namespace gbx::test
