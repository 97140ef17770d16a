/*
 * Turns typed calls into bridge commands and, where text or a list of texts is expected, checks
 * the answer before handing it on. Events travel the other way: the bridge delivers a JSON payload
 * on the loop, and the text found in it goes to the handler. Callback URLs pass through a small
 * state of their own that has no lock, so subscribing to them and ending that subscription belong
 * on the loop's thread.
 */
#include "host/bridge/bridge_host_api.hpp"

#include <memory>
#include <optional>
#include <utility>

namespace gbx::host {
namespace {

// One entry that is not text fails the whole call, so the caller does not get a partial list. An
// empty array is a success with no entries.
ui::HostResult<std::vector<std::string>> textList(const CommandResult& answer, std::string_view command) {
  if (!answer) {
    return std::unexpected(answer.error());
  }
  if (!answer->is_array()) {
    return std::unexpected(std::string(command) + " gave an answer that is not a list");
  }
  std::vector<std::string> texts;
  for (const Json& item : *answer) {
    if (!item.is_string()) {
      return std::unexpected(std::string(command) + " gave a list entry that is not text");
    }
    texts.push_back(item.get<std::string>());
  }
  return texts;
}

// The "url" of a callback event, when the payload has that shape.
std::optional<std::string> urlOf(const Json& payload) {
  // contains() has to come before the lookup, because operator[] on a const object requires the
  // key to exist.
  if (payload.is_object() && payload.contains("url") && payload["url"].is_string()) {
    return payload["url"].get<std::string>();
  }
  return std::nullopt;
}

}  // namespace

BridgeHostApi::BridgeHostApi(Bridge& bridge) : bridge_(bridge) {
  // The handler holds a weak reference to the URL state instead of this. The bridge runs a copy of
  // the handler, which unlisten() does not reach; once the state is gone, lock() gives null and
  // the URL is dropped.
  callbackListener_ =
      bridge_.listen("oauth-callback-url", [urls = std::weak_ptr(callbackUrls_)](const Json& payload) {
        const auto state = urls.lock();
        const auto url = urlOf(payload);
        if (!state || !url) {
          return;
        }
        if (state->listeners.empty()) {
          state->held.push_back(*url);
          // Tested after the push, so a seventeenth URL pushes out the first and sixteen stay.
          if (state->held.size() > kHeldCallbackUrls) {
            state->held.pop_front();
          }
          return;
        }
        // A copy: a listener may end its subscription (or another's) while being told.
        const auto listeners = state->listeners;
        // A listener removed during this loop still gets this URL, and one added during it gets
        // only later ones.
        for (const auto& [id, listener] : listeners) {
          listener(*url);
        }
      });
}

BridgeHostApi::~BridgeHostApi() {
  bridge_.unlisten(callbackListener_);
}

// For commands where only success or failure matters: the value of the answer is discarded.
ui::HostResult<void> BridgeHostApi::run(std::string_view command, const Json& args) {
  auto answer = bridge_.invoke(command, args);
  if (!answer) {
    return std::unexpected(answer.error());
  }
  return {};
}

ui::HostResult<void> BridgeHostApi::setHideToTrayOnClose(bool enabled) {
  // The doubled braces build an object such as {"enabled": true}; its key must match the one the
  // command decodes.
  return run("set_hide_to_tray_on_close", Json{{"enabled", enabled}});
}

ui::HostResult<std::vector<std::string>> BridgeHostApi::getDefaultScreenshotDirs() {
  return textList(bridge_.invoke("get_default_screenshot_dirs"), "get_default_screenshot_dirs");
}

ui::HostResult<std::vector<std::string>> BridgeHostApi::listRecentScreenshots(std::uint32_t maxItems,
                                                                              std::uint32_t lookbackHours) {
  return textList(bridge_.invoke("list_recent_screenshots",
                                 Json{{"maxItems", maxItems}, {"lookbackHours", lookbackHours}}),
                  "list_recent_screenshots");
}

ui::HostResult<Json> BridgeHostApi::getScreenshotModifiedMs(const std::string& path) {
  // The answer goes back as raw JSON with no check of its shape, so the caller has to do that.
  return bridge_.invoke("get_screenshot_modified_ms", Json{{"path", path}});
}

ui::HostResult<void> BridgeHostApi::startScreenshotWatcher() {
  return run("start_screenshot_watcher");
}

ui::HostResult<void> BridgeHostApi::stopScreenshotWatcher() {
  return run("stop_screenshot_watcher");
}

ui::HostResult<std::string> BridgeHostApi::getOauthRedirectUrl() {
  auto answer = bridge_.invoke("get_oauth_redirect_url");
  if (!answer) {
    return std::unexpected(answer.error());
  }
  if (!answer->is_string()) {
    return std::unexpected("get_oauth_redirect_url gave an answer that is not text");
  }
  return answer->get<std::string>();
}

ui::HostResult<void> BridgeHostApi::openWebsite() {
  return run("open_website");
}

ui::HostResult<void> BridgeHostApi::quitApp() {
  return run("quit_app");
}

BridgeHostApi::Unlisten BridgeHostApi::listenForText(std::string event, std::string key,
                                                     std::function<void(const std::string&)> handler) {
  const ListenerId id = bridge_.listen(
      std::move(event), [key = std::move(key), handler = std::move(handler)](const Json& payload) {
        // The host's own threads emit these; a payload of another shape is not one of them.
        if (payload.is_object() && payload.contains(key) && payload[key].is_string()) {
          handler(payload[key].get<std::string>());
        }
      });
  // Copies of the returned function share this flag, so the subscription is ended once however
  // often they are called. The first call uses this and must come while the object lives.
  auto listening = std::make_shared<bool>(true);
  return [this, id, listening] {
    if (*listening) {
      *listening = false;
      bridge_.unlisten(id);
    }
  };
}

BridgeHostApi::Unlisten BridgeHostApi::onScreenshotCreated(
    std::function<void(const std::string& path)> handler) {
  return listenForText("screenshot-created", "path", std::move(handler));
}

BridgeHostApi::Unlisten BridgeHostApi::onOauthCallbackUrl(
    std::function<void(const std::string& url)> handler) {
  // Held URLs go to the first subscriber alone, oldest first, before it is registered. exchange()
  // empties the queue before the handler runs, so a later subscriber does not get them again.
  for (const auto& url : std::exchange(callbackUrls_->held, {})) {
    handler(url);
  }
  const int id = callbackUrls_->next++;
  callbackUrls_->listeners.emplace(id, std::move(handler));
  // Unlike the function from listenForText, this one does not capture this, so calling it twice or
  // after the object is gone does nothing.
  return [urls = std::weak_ptr(callbackUrls_), id] {
    if (const auto state = urls.lock()) {
      state->listeners.erase(id);
    }
  };
}

}  // namespace gbx::host
