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
  return entry;
}

}  // namespace gbx::ui
