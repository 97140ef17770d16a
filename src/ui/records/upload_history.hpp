#pragma once
// The upload history ledger in upload-history.json: per screenshot file, the last
// thing the program did with it. Opened once by the first operation and kept in
// memory for the rest of the run; every write prunes and then saves the whole
// ledger. Failures are thrown (the store's error text); a failed open is the
// answer of every operation from then on.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/event_loop.hpp"
#include "core/json.hpp"
#include "core/shared_task.hpp"
#include "core/task.hpp"
#include "core/worker_pool.hpp"
#include "platform/store/json_file_store.hpp"
#include "ui/records/upload_history_entry.hpp"

namespace gbx::ui {

class UploadHistory {
 public:
  // The ledger must outlive every operation it starts. Its clock is loop.now().
  UploadHistory(core::EventLoop& loop, core::WorkerPool& pool, std::filesystem::path dataDir);

  core::Task<bool> isUploaded(std::string path);
  core::Task<bool> isIgnored(std::string path);
  // Uploaded or ignored: a file that is never to be sent again.
  core::Task<bool> isProcessed(std::string path);

  // The paths that are neither uploaded nor ignored, in input order, repeats kept.
  core::Task<std::vector<std::string>> filterUnprocessed(std::vector<std::string> paths);

  core::Task<void> markUploaded(std::string path);
  // Changes nothing for a file recorded as uploaded.
  core::Task<void> markFailed(std::string path, std::string errorText);
  core::Task<void> markIgnored(std::string path);
  // Failed, and to be sent again by the program at retryAt. attempted: a request
  // was made (counted in attempts); a file held back before sending is counted
  // once, when it starts to wait. Changes nothing for a file recorded as uploaded.
  core::Task<void> markWaiting(std::string path, std::string errorText, std::int64_t retryAt,
                               std::int64_t retryCount, bool attempted);
  // The failed entries that wait to be sent again, in no particular order.
  core::Task<std::vector<WaitingUploadRecord>> listWaiting();
  // Every waiting entry becomes a plain failed one (saved only when there was one).
  core::Task<void> stopWaiting();

  // Prunes, and saves only when that removed something.
  core::Task<void> pruneHistory();

  // Uploaded entries, newest first, at most max(1, limit) of them.
  core::Task<std::vector<RecentUploadRecord>> listRecentUploads(std::int64_t limit = 20);

  core::Task<UploadStats> getUploadStats();

  // The latest entries of every status, newest first by their last attempt, at
  // most max(1, limit). Entries without a known status or time are left out.
  core::Task<std::vector<HistoryRecord>> listHistory(std::int64_t limit);

  // Called, on the loop, each time the ledger in memory changes (before the save
  // completes). One listener; a new one replaces it, an empty one removes it.
  void onChanged(std::function<void()> listener) { changed_ = std::move(listener); }

 private:
  struct Ledger {
    std::shared_ptr<platform::JsonFileStore> store;
    Json byPath;  // normalised path -> entry, as stored
  };

  static core::Task<std::shared_ptr<Ledger>> openLedger(core::EventLoop& loop, core::WorkerPool& pool,
                                                        std::filesystem::path dataDir);
  struct Retry {
    std::int64_t at = 0;
    std::int64_t count = 0;
    bool attempted = true;
  };
  core::Task<void> write(std::string path, std::string_view status, std::optional<std::string> errorText,
                         std::optional<Retry> retry = std::nullopt);
  static core::Task<void> save(Ledger& ledger);
  core::Task<std::string> statusOf(std::string path);

  core::EventLoop& loop_;
  core::SharedTask<std::shared_ptr<Ledger>> ledger_;
  std::function<void()> changed_;
};

}  // namespace gbx::ui
