#pragma once
// The error-log records the API received, appended as JSON lines to the data
// folder's logs.jsonl ({received_at, user_id, email, record}); the newest few are
// kept in memory for the gallery page.
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "core/json.hpp"

namespace gbx::devservice {

struct LogEntry {
  std::int64_t receivedAtMs = 0;
  std::string email;
  Json record;
};

class LogBook {
 public:
  // Reads the count and the newest entries of the file when there is one.
  explicit LogBook(std::filesystem::path file);

  std::expected<void, std::string> append(LogEntry entry, const std::string& userId);
  [[nodiscard]] std::vector<LogEntry> newestFirst() const;
  [[nodiscard]] std::size_t count() const;

  static constexpr std::size_t kKeptInMemory = 20;

 private:
  std::filesystem::path file_;
  mutable std::mutex mutex_;
  std::deque<LogEntry> recent_;
  std::size_t count_ = 0;
};

}  // namespace gbx::devservice
