#pragma once
// The page at the API's "/": the screenshots received, newest first, with their
// time, size and account, and the newest error-log records, so that a person can
// see an upload arrive. It reloads itself every few seconds.
#include <string>
#include <vector>

#include "dev-service/service/log_book.hpp"
#include "dev-service/service/upload_store.hpp"

namespace gbx::devservice {

struct GalleryView {
  std::vector<StoredUpload> uploads;  // newest first
  std::size_t uploadCount = 0;
  std::vector<LogEntry> logs;  // newest first
  std::size_t logCount = 0;
  std::string planWord;
  std::string demoEmail;
};

[[nodiscard]] std::string galleryPage(const GalleryView& view);

}  // namespace gbx::devservice
