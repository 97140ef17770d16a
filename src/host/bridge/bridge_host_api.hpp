#pragma once
// The UI layer's typed HostApi over the bridge: each call invokes the command by
// name with its JSON arguments and reads the answer; events are subscribed by
// name and their payloads read. An answer of the wrong shape is a failure.
// Callback URLs are listened for from construction on, so that one that comes
// before the controller listens (a browser sign-in finished early) is kept.
#include <deque>
#include <map>
#include <memory>

#include "host/bridge/bridge.hpp"
#include "ui/controller/context/host_api.hpp"

namespace gbx::host {

class BridgeHostApi final : public ui::HostApi {
 public:
  // Callback URLs kept while nobody listens, the oldest dropped beyond this many
  // (any local program can make the listener emit one).
  static constexpr std::size_t kHeldCallbackUrls = 16;

  // The bridge must outlive this object and every subscription made through it.
  explicit BridgeHostApi(Bridge& bridge);
  ~BridgeHostApi() override;
  BridgeHostApi(const BridgeHostApi&) = delete;
  BridgeHostApi& operator=(const BridgeHostApi&) = delete;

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
  ui::HostResult<void> run(std::string_view command, const Json& args = Json::object());
  Unlisten listenForText(std::string event, std::string key, std::function<void(const std::string&)> handler);

  struct CallbackUrls {
    std::deque<std::string> held;
    std::map<int, std::function<void(const std::string&)>> listeners;
    int next = 1;
  };

  Bridge& bridge_;
  std::shared_ptr<CallbackUrls> callbackUrls_ = std::make_shared<CallbackUrls>();
  ListenerId callbackListener_ = 0;
};

}  // namespace gbx::host
