#include "ui/service/api_client.hpp"

#include <stdexcept>
#include <utility>

#include "ui/service/mime_type.hpp"
#include "ui/service/platform_source.hpp"
#include "ui/service/read_error_body.hpp"
#include "ui/service/service_failure.hpp"

namespace gbx::ui {
namespace {

std::vector<platform::Header> authorizedHeaders(const std::string& accessToken) {
  return {{"Authorization", "Bearer " + accessToken}, {"Accept", "application/json"}};
}

// JSON text for the wire; text that is not valid UTF-8 is replaced, not refused.
std::string jsonText(const OrderedJson& value) {
  return value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

OrderedJson uploadMetadata(std::int64_t timestamp) {
  OrderedJson metadata = OrderedJson::object();
  metadata["timestamp"] = timestamp;
  metadata["source"] = platformSource();
  metadata["page_url"] = "";
  metadata["page_title"] = "Screenshot";
  metadata["image_url"] = "";
  return metadata;
}

bool asksForNewToken(const platform::HttpResponse& answer) {
  return answer.status == 401 || answer.status == 403;
}

[[noreturn]] void failWith(const char* failure, const platform::HttpResponse& answer, std::int64_t nowMs) {
  throw ServiceFailure(
      std::string(failure) + " (" + std::to_string(answer.status) + "): " + readErrorBody(answer),
      answer.status, retryAfterOf(answer, nowMs));
}

// A request that got no answer fails with the HTTP facility's own text.
platform::HttpResponse answerOrThrow(HttpResult result) {
  if (!result) {
    throw ServiceFailure(result.error(), 0);
  }
  return std::move(*result);
}

}  // namespace

ApiClient::ApiClient(platform::HttpClient& http, platform::FileAccess& files, Recompressor& recompressor,
                     TokenProvider& tokens, core::EventLoop& loop, std::string apiBaseUrl)
    : http_(http),
      files_(files),
      recompressor_(recompressor),
      tokens_(tokens),
      loop_(loop),
      apiBaseUrl_(std::move(apiBaseUrl)),
      preparing_(loop) {}

core::Task<std::string> ApiClient::requireToken() {
  auto token = co_await tokens_.getValidAccessToken();
  if (!token) {
    throw NoAccessToken();
  }
  co_return std::move(*token);
}

core::Task<platform::HttpResponse> ApiClient::withOneRefresh(std::string token, Attempt attempt,
                                                             const char* failure) {
  auto first = answerOrThrow(co_await attempt(token));
  if (asksForNewToken(first)) {
    auto renewed = co_await tokens_.refreshAccessToken();
    if (!renewed) {
      failWith(failure, first, loop_.now());
    }
    auto retried = answerOrThrow(co_await attempt(*renewed));
    if (!retried.ok()) {
      failWith(failure, retried, loop_.now());
    }
    co_return retried;
  }
  if (!first.ok()) {
    failWith(failure, first, loop_.now());
  }
  co_return first;
}

core::Task<UploadResult> ApiClient::uploadScreenshot(std::string path) {
  // Signed out: nothing is read or sent.
  (void)co_await requireToken();

  FileObject file;
  std::string nameType;
  {
    // One file is read and recompressed at a time: the ladder already keeps every
    // core busy, and a burst of screenshots must not hold all of them in memory.
    const auto turn = co_await preparing_.lock();
    auto bytes = co_await files_.readFile(path);
    if (!bytes) {
      throw std::runtime_error(bytes.error());
    }
    auto name = files_.fileName(path);
    if (!name) {
      throw std::runtime_error(name.error());
    }
    nameType = mimeTypeForFileName(*name);
    // Arguments of co_await expressions are named locals throughout: GCC 12
    // mishandles temporaries with destructors there (destroying them twice).
    FileObject source{std::move(*bytes), *name, nameType};
    file = co_await recompressor_.recompressForUpload(std::move(source));
  }

  std::string contentType = !file.type.empty() ? file.type : nameType;
  if (contentType.empty()) {
    contentType = "application/octet-stream";
  }
  // Taken once, so a retry after a refresh carries the same record.
  const auto metadata = uploadMetadata(loop_.now());
  // Asked again: the turn to prepare may have come long after the first ask.
  const auto token = co_await requireToken();

  Attempt attempt = [&](const std::string& accessToken) {
    return uploadToApi(UploadRequest{accessToken, file, metadata});
  };
  const auto answer = co_await withOneRefresh(token, std::move(attempt), "API upload failed");
  co_return UploadResult{kScreenshotsEndpoint, answer.status, contentType, file.bytes.size()};
}

core::Task<Json> ApiClient::getSubscriptionStatus() {
  const auto token = co_await requireToken();
  Attempt attempt = [this](const std::string& accessToken) { return fetchSubscriptionStatus(accessToken); };
  const auto answer = co_await withOneRefresh(token, std::move(attempt), "Subscription status failed");
  // A body that is not JSON fails with the parser's own error.
  co_return Json::parse(answer.body);
}

core::Task<HttpResult> ApiClient::uploadToApi(UploadRequest request) {
  platform::HttpRequest http;
  http.method = "POST";
  http.url = apiBaseUrl_ + kScreenshotsEndpoint;
  http.headers = authorizedHeaders(request.accessToken);
  const auto partType =
      request.file.type.empty() ? std::string("application/octet-stream") : request.file.type;
  http.multipart = std::vector<platform::MultipartPart>{
      {"screenshots", std::move(request.file.bytes), std::move(request.file.name), partType},
      {"metadata", jsonText(request.metadata), std::nullopt, std::nullopt},
      {"source", platformSource(), std::nullopt, std::nullopt},
  };
  co_return co_await http_.send(std::move(http));
}

core::Task<HttpResult> ApiClient::fetchSubscriptionStatus(std::string accessToken) {
  platform::HttpRequest http;
  http.method = "GET";
  http.url = apiBaseUrl_ + kSubscriptionStatusEndpoint;
  http.headers = authorizedHeaders(accessToken);
  co_return co_await http_.send(std::move(http));
}

core::Task<HttpResult> ApiClient::sendLog(LogRequest request) {
  platform::HttpRequest http;
  http.method = "POST";
  http.url = apiBaseUrl_ + kLogsEndpoint;
  http.headers = authorizedHeaders(request.accessToken);
  http.headers.emplace_back("Content-Type", "application/json");
  http.body = jsonText(request.payload);
  co_return co_await http_.send(std::move(http));
}

}  // namespace gbx::ui
