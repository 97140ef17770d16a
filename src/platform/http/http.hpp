#pragma once
// The HTTP facility the UI layer uses. Each client carries a URL scope: a request
// outside it fails before anything is sent. Transfers run on the network thread;
// the awaiting task resumes on the main loop.
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/task.hpp"

namespace gbx::platform {

using Header = std::pair<std::string, std::string>;

struct MultipartPart {
  std::string name;
  std::string data;
  std::optional<std::string> fileName;     // sent as the part's filename when set
  std::optional<std::string> contentType;  // the part's own Content-Type when set
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<Header> headers;
  std::string body;                                     // sent as is when no multipart is given
  std::optional<std::vector<MultipartPart>> multipart;  // multipart/form-data body
};

struct HttpResponse {
  long status = 0;
  std::string statusText;
  std::vector<Header> headers;
  std::string body;

  [[nodiscard]] bool ok() const { return status >= 200 && status <= 299; }
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Performs the request. Fails with the facility's error text when the request
  // cannot be made (outside the scope, name resolution, connection, TLS...).
  virtual core::Task<std::expected<HttpResponse, std::string>> send(HttpRequest request) = 0;
};

}  // namespace gbx::platform
