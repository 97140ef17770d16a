/*
 * Filters incoming URLs down to those of one scheme and passes them on in batches. deliver() calls
 * the handler at once or, while none is set, queues the batch in pending_, which onOpenUrls()
 * drains oldest first.
 */
#include "platform/deeplink/deep_links.hpp"

#include <algorithm>

#include "core/text.hpp"

namespace gbx::platform {

bool hasUrlScheme(std::string_view url, std::string_view scheme) {
  // The size test keeps the index in range: "glimmerbox" needs its colon at index 10, so at least
  // 11 characters.
  if (scheme.empty() || url.size() <= scheme.size() || url[scheme.size()] != ':') {
    return false;
  }
  const bool sameScheme = std::ranges::equal(url.substr(0, scheme.size()), scheme, [](char a, char b) {
    return core::lowerAscii(a) == core::lowerAscii(b);
  });
  return sameScheme && core::isValidUtf8(url);
}

std::vector<std::string> DeepLinkIntake::accepted(std::span<const std::string> urls) const {
  std::vector<std::string> out;
  for (const auto& url : urls) {
    if (hasUrlScheme(url, scheme_)) {
      out.push_back(url);
    }
  }
  return out;
}

void DeepLinkIntake::setStartUrls(std::span<const std::string> urls) {
  start_ = accepted(urls);
}

void DeepLinkIntake::deliver(std::span<const std::string> urls) {
  std::vector<std::string> links = accepted(urls);
  if (links.empty()) {
    return;
  }
  if (!handler_) {
    pending_.push_back(std::move(links));
    return;
  }
  // A copy, so a handler that replaces itself while running stays alive until it returns.
  OpenUrlsHandler handler = handler_;
  handler(links);
}

void DeepLinkIntake::onOpenUrls(OpenUrlsHandler handler) {
  handler_ = std::move(handler);
  // handler_ is tested each round because a handler may clear or replace itself; popping before
  // the call keeps a nested onOpenUrls() from delivering the batch twice.
  while (handler_ && !pending_.empty()) {
    std::vector<std::string> links = std::move(pending_.front());
    pending_.pop_front();
    OpenUrlsHandler current = handler_;
    current(links);
  }
}

}  // namespace gbx::platform
