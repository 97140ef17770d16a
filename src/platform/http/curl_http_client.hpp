#pragma once
// The HTTP client of the UI layer: sends through the network thread, resumes the
// caller on its loop, and refuses any URL outside its scope, first or redirected,
// before anything is sent.
#include <memory>

#include "core/event_loop.hpp"
#include "platform/http/curl_network.hpp"
#include "platform/http/http.hpp"
#include "platform/scope/url_scope.hpp"

namespace gbx::platform {

class CurlHttpClient final : public HttpClient {
 public:
  CurlHttpClient(const CurlNetwork& network, core::EventLoop& loop, UrlScope scope);

  core::Task<std::expected<HttpResponse, std::string>> send(HttpRequest request) override;

  // How many redirects one request follows, as browsers do.
  static constexpr int kMaxRedirects = 20;

 private:
  std::shared_ptr<NetworkInbox> inbox_;
  core::EventLoop& loop_;
  UrlScope scope_;
};

// The text a refused URL fails with.
[[nodiscard]] std::string outOfScopeText(std::string_view url);

}  // namespace gbx::platform
