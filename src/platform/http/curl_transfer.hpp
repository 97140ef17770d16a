#pragma once
// One HTTP exchange as a libcurl easy handle: built from an HttpRequest, it
// collects the answer's status line, headers and body while the network thread
// drives it, and turns the end of the transfer into a response or an error text.
#include <curl/curl.h>

#include <array>
#include <chrono>
#include <expected>
#include <memory>
#include <string>

#include "platform/http/curl_handles.hpp"
#include "platform/http/http.hpp"

namespace gbx::platform::curl {

// Time limits of every transfer. There is deliberately no limit on the whole
// transfer: a large upload on a slow line may take as long as it keeps moving.
struct TransferLimits {
  std::chrono::milliseconds connectTimeout{std::chrono::seconds(15)};
  // A transfer slower than stallBytesPerSecond for stallTime is aborted.
  std::chrono::seconds stallTime{60};
  long stallBytesPerSecond = 1;
};

// A finished exchange: the answer and, for a redirect, the absolute URL it points to.
struct TransferOutcome {
  HttpResponse response;
  std::string redirectUrl;
};

using TransferResult = std::expected<TransferOutcome, std::string>;

class Transfer {
 public:
  // Fails with a text when the request cannot be expressed (a header with a line
  // break, a NUL in a part name...), before anything is sent.
  static std::expected<std::unique_ptr<Transfer>, std::string> create(const HttpRequest& request,
                                                                      const TransferLimits& limits);

  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  ~Transfer() = default;

  [[nodiscard]] CURL* easy() const { return easy_.get(); }
  // Builds the outcome once libcurl reports the transfer done with code.
  [[nodiscard]] TransferResult finish(CURLcode code);

 private:
  Transfer() = default;
  std::expected<void, std::string> configure(const HttpRequest& request, const TransferLimits& limits);
  std::expected<void, std::string> setHeaders(const HttpRequest& request);
  std::expected<void, std::string> setBody(const HttpRequest& request);

  static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* self);

  EasyHandle easy_;
  HeaderList headerList_;
  MimeHandle mime_;
  std::string requestBody_;  // libcurl reads it in place while the transfer runs
  std::string statusText_;
  std::vector<Header> responseHeaders_;
  std::string responseBody_;
  std::array<char, CURL_ERROR_SIZE> errorBuffer_{};
};

}  // namespace gbx::platform::curl
