#include "platform/http/curl_http_client.hpp"

#include <algorithm>
#include <cctype>
#include <coroutine>
#include <utility>

namespace gbx::platform {
namespace {

bool isRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool nameIs(const Header& h, std::string_view name) {
  return std::ranges::equal(h.first, name, [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  });
}

// "scheme://host:port", lower-cased, the part of a URL that decides its origin.
std::string originOf(std::string_view url) {
  const auto schemeEnd = url.find("://");
  if (schemeEnd == std::string_view::npos) {
    return {};
  }
  const auto authorityEnd = url.find_first_of("/?#", schemeEnd + 3);
  std::string origin(url.substr(0, authorityEnd));
  std::ranges::transform(origin, origin.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return origin;
}

// Rewrites the request for the next hop the way browsers do: 303, and 301/302
// after a POST, become a GET without a body; credentials stay on their origin.
void followRedirect(HttpRequest& request, long status, const std::string& target) {
  if ((status == 303 && request.method != "HEAD") ||
      ((status == 301 || status == 302) && request.method == "POST")) {
    request.method = "GET";
    request.body.clear();
    request.multipart.reset();
    std::erase_if(request.headers,
                  [](const Header& h) { return nameIs(h, "Content-Type") || nameIs(h, "Content-Length"); });
  }
  if (originOf(target) != originOf(request.url)) {
    std::erase_if(request.headers,
                  [](const Header& h) { return nameIs(h, "Authorization") || nameIs(h, "Cookie"); });
  }
  request.url = target;
}

// Hands one transfer to the network thread and resumes the awaiting task on the
// loop with its outcome. Kept as a named object: GCC 12 destroys a temporary
// aggregate awaiter twice when it is awaited in place, which core::awaitCallback does.
class TransferAwaiter {
 public:
  TransferAwaiter(NetworkInbox& inbox, core::EventLoop& loop, const HttpRequest& request)
      : inbox_(inbox), loop_(loop), request_(request), state_(std::make_shared<State>()) {}

  [[nodiscard]] bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> waiting) {
    state_->waiting = waiting;
    inbox_.submit(request_, [state = state_, loop = &loop_](curl::TransferResult result) {
      state->result.emplace(std::move(result));
      loop->post([state] { state->waiting.resume(); });
    });
  }
  curl::TransferResult await_resume() { return std::move(*state_->result); }

 private:
  struct State {
    std::optional<curl::TransferResult> result;
    std::coroutine_handle<> waiting;
  };
  NetworkInbox& inbox_;
  core::EventLoop& loop_;
  const HttpRequest& request_;
  std::shared_ptr<State> state_;
};

}  // namespace

std::string outOfScopeText(std::string_view url) {
  return "url not allowed on the configured scope: " + std::string(url);
}

CurlHttpClient::CurlHttpClient(const CurlNetwork& network, core::EventLoop& loop, UrlScope scope)
    : inbox_(network.inbox()), loop_(loop), scope_(std::move(scope)) {}

core::Task<std::expected<HttpResponse, std::string>> CurlHttpClient::send(HttpRequest request) {
  for (int hop = 0;; ++hop) {
    if (!scope_.allows(request.url)) {
      co_return std::unexpected(outOfScopeText(request.url));
    }
    TransferAwaiter transfer(*inbox_, loop_, request);
    curl::TransferResult result = co_await transfer;
    if (!result) {
      co_return std::unexpected(std::move(result.error()));
    }
    const long status = result->response.status;
    if (!isRedirect(status) || result->redirectUrl.empty()) {
      co_return std::move(result->response);
    }
    if (hop >= kMaxRedirects) {
      co_return std::unexpected(std::string("too many redirects"));
    }
    followRedirect(request, status, result->redirectUrl);
  }
}

}  // namespace gbx::platform
