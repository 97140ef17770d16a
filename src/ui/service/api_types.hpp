#pragma once
// The records the service API client takes and gives.
#include <cstdint>
#include <expected>
#include <string>

#include "core/json.hpp"
#include "platform/http/http.hpp"
#include "ui/recompress/file_object.hpp"

namespace gbx::ui {

// An answer of the service, or the HTTP facility's text when no answer came.
using HttpResult = std::expected<platform::HttpResponse, std::string>;

inline constexpr const char* kScreenshotsEndpoint = "/api/screenshots";
inline constexpr const char* kSubscriptionStatusEndpoint = "/api/subscription/status";
inline constexpr const char* kLogsEndpoint = "/api/logs";

struct UploadRequest {
  std::string accessToken;
  FileObject file;
  OrderedJson metadata;
};

struct LogRequest {
  std::string accessToken;
  OrderedJson payload;
};

// What a successful upload gives.
struct UploadResult {
  std::string endpoint;         // always "/api/screenshots"
  long responseStatus = 0;      // status of the successful answer
  std::string contentType;      // type of the file actually sent
  std::uint64_t sizeBytes = 0;  // size of the file actually sent

  bool operator==(const UploadResult&) const = default;
};

}  // namespace gbx::ui
