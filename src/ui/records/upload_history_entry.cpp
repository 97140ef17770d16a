/*
 * Builds the JSON that UploadHistory::write merges over a stored entry; an unset field yields no
 * key rather than a null, so merging alone cannot clear an old value.
 */
#include "ui/records/upload_history_entry.hpp"

namespace gbx::ui {

Json UploadHistoryEntry::toJson() const {
  Json entry = Json::object();
  entry["filePath"] = filePath;
  entry["status"] = status;
  if (uploadedAt) {
    entry["uploadedAt"] = *uploadedAt;
  }
  entry["lastAttemptAt"] = lastAttemptAt;
  entry["attempts"] = attempts;
  if (lastError) {
    entry["lastError"] = *lastError;
  }
  if (retryAt) {
    entry[std::string(entry_fields::retryAt)] = *retryAt;
  }
  if (retryCount) {
    entry[std::string(entry_fields::retryCount)] = *retryCount;
  }
  return entry;
}

}  // namespace gbx::ui
