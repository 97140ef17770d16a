#pragma once
// The host as the UI layer sees it: its bridge commands, typed, and its two
// events. Commands answer at once on the main loop; a failure is the host's text.
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "core/json.hpp"

namespace gbx::ui {

template <typename T>
using HostResult = std::expected<T, std::string>;

class HostApi {
 public:
  // Ends a subscription; calling it again does nothing.
  using Unlisten = std::function<void()>;

  virtual ~HostApi() = default;

  virtual HostResult<void> setHideToTrayOnClose(bool enabled) = 0;
  virtual HostResult<std::vector<std::string>> getDefaultScreenshotDirs() = 0;
  virtual HostResult<std::vector<std::string>> listRecentScreenshots(std::uint32_t maxItems,
                                                                     std::uint32_t lookbackHours) = 0;
  // The host's answer as it came: milliseconds, or null when it cannot tell.
  virtual HostResult<Json> getScreenshotModifiedMs(const std::string& path) = 0;
  virtual HostResult<void> startScreenshotWatcher() = 0;
  virtual HostResult<void> stopScreenshotWatcher() = 0;
  virtual HostResult<std::string> getOauthRedirectUrl() = 0;
  virtual HostResult<void> openWebsite() = 0;
  virtual HostResult<void> quitApp() = 0;

  // "screenshot-created": a new or changed screenshot file, by absolute path.
  virtual Unlisten onScreenshotCreated(std::function<void(const std::string& path)> handler) = 0;
  // "oauth-callback-url": a URL the loopback sign-in listener received. URLs that
  // arrived while nobody listened are handed to the next listener at once, in order.
  virtual Unlisten onOauthCallbackUrl(std::function<void(const std::string& url)> handler) = 0;
};

}  // namespace gbx::ui
