#pragma once
// What the upload history holds per screenshot file, and the records its queries
// give back. Times are milliseconds since the Unix epoch.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace gbx::ui {

namespace upload_status {
inline constexpr std::string_view uploaded = "uploaded";
inline constexpr std::string_view failed = "failed";
inline constexpr std::string_view ignored = "ignored";
}  // namespace upload_status

struct UploadHistoryEntry {
  std::string filePath;  // as the caller gave it on the latest write
  std::string status;    // one of upload_status
  std::optional<std::int64_t> uploadedAt;
  std::int64_t lastAttemptAt = 0;
  std::int64_t attempts = 0;
  std::optional<std::string> lastError;  // only for "failed"
  // A failed file the program will send again by itself: when (retryAt) and how
  // many times it has waited so far (retryCount). Readers that do not know these
  // fields see a plain failed entry.
  std::optional<std::int64_t> retryAt;
  std::optional<std::int64_t> retryCount;

  // The stored form; fields that are not set are left out, times are integers.
  [[nodiscard]] Json toJson() const;
};

namespace entry_fields {
inline constexpr std::string_view retryAt = "retryAt";
inline constexpr std::string_view retryCount = "retryCount";
}  // namespace entry_fields

// A failed file that waits to be sent again, as the history records it.
struct WaitingUploadRecord {
  std::string filePath;
  std::int64_t retryAt = 0;
  std::int64_t retryCount = 0;

  bool operator==(const WaitingUploadRecord&) const = default;
};

// One uploaded file as the history records it, for the dashboard's recent-upload log.
struct RecentUploadRecord {
  std::string filePath;
  std::int64_t uploadedAt = 0;

  bool operator==(const RecentUploadRecord&) const = default;
};

// One entry as the history view lists it. retryAt and retryCount are there for a
// failed upload that the program will try again by itself.
struct HistoryRecord {
  std::string filePath;
  std::string status;   // one of upload_status
  std::int64_t at = 0;  // ms: the latest thing done with the file
  std::string lastError;
  std::optional<std::int64_t> retryAt;
  std::optional<std::int64_t> retryCount;

  bool operator==(const HistoryRecord&) const = default;
};

struct UploadStats {
  std::int64_t totalUploaded = 0;
  std::optional<std::int64_t> lastUploadedAt;

  bool operator==(const UploadStats&) const = default;
};

}  // namespace gbx::ui
