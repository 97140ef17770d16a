#pragma once
// The client of the Glimmerbox service's REST API: screenshot uploads, the
// account's subscription status and error-log records. Every request carries
// "Authorization: Bearer <token>" and "Accept: application/json" and goes through
// the HTTP facility, which is scoped to the API's URLs.
//
// The high-level operations throw std::runtime_error with the texts
// "Not authenticated", "API upload failed (<status>): <body>" and
// "Subscription status failed (<status>): <body>", or with the HTTP facility's
// text when no answer came; errors of the file facility and of recompression
// pass through unchanged. An answer of 401 or 403 is retried once with a
// refreshed token; nothing else is retried.
#include <functional>
#include <string>

#include "core/async_mutex.hpp"
#include "core/event_loop.hpp"
#include "core/task.hpp"
#include "platform/files/file_access.hpp"
#include "platform/http/http.hpp"
#include "ui/recompress/recompressor.hpp"
#include "ui/service/api_types.hpp"
#include "ui/session/token_provider.hpp"

namespace gbx::ui {

class ApiClient {
 public:
  ApiClient(platform::HttpClient& http, platform::FileAccess& files, Recompressor& recompressor,
            TokenProvider& tokens, core::EventLoop& loop, std::string apiBaseUrl);

  // Reads, recompresses and uploads one screenshot to the signed-in account. Only
  // one file is read and recompressed at a time, in the order asked; sending
  // overlaps.
  core::Task<UploadResult> uploadScreenshot(std::string path);
  // The service's subscription status record, parsed but not validated.
  core::Task<Json> getSubscriptionStatus();

  // Single requests: they give the service's answer, whatever its status.
  core::Task<HttpResult> uploadToApi(UploadRequest request);
  core::Task<HttpResult> fetchSubscriptionStatus(std::string accessToken);
  core::Task<HttpResult> sendLog(LogRequest request);

 private:
  using Attempt = std::function<core::Task<HttpResult>(const std::string& accessToken)>;
  // Runs attempt with token and, after a 401 or 403, once more with a refreshed
  // token. Gives the successful answer or throws "<failure> (<status>): <body>".
  core::Task<platform::HttpResponse> withOneRefresh(std::string token, Attempt attempt, const char* failure);
  core::Task<std::string> requireToken();

  platform::HttpClient& http_;
  platform::FileAccess& files_;
  Recompressor& recompressor_;
  TokenProvider& tokens_;
  core::EventLoop& loop_;
  std::string apiBaseUrl_;
  core::AsyncMutex preparing_;  // held while a file is read and recompressed
};

}  // namespace gbx::ui
