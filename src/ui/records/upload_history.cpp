/*
 * Keeps one JSON object of entries in memory, keyed by historyKey of the file's path, and answers
 * queries from it. Operations await ledger_ before they touch an entry, so the store is open and
 * its entries rekeyed by then. The mark methods all go through write, which merges the new outcome
 * into the old entry, prunes, calls the listener and then saves. Queries read entries field by
 * field through the entry helpers, so an odd field costs that field or that entry and not the
 * whole answer.
 */
#include "ui/records/upload_history.hpp"

#include <algorithm>
#include <stdexcept>

#include "core/text.hpp"
#include "ui/records/history_rules.hpp"
#include "ui/records/open_store.hpp"
#include "ui/records/utf16_prefix.hpp"

namespace gbx::ui {
namespace {

constexpr std::string_view kStoreKey = "uploadHistory";

}  // namespace

UploadHistory::UploadHistory(core::EventLoop& loop, core::WorkerPool& pool, std::filesystem::path dataDir)
    : loop_(loop), ledger_(loop, openLedger(loop, pool, std::move(dataDir))) {}

core::Task<std::shared_ptr<UploadHistory::Ledger>> UploadHistory::openLedger(core::EventLoop& loop,
                                                                             core::WorkerPool& pool,
                                                                             std::filesystem::path dataDir) {
  // Operations receive this shared pointer, so they all change the same object, and an operation's
  // own copy keeps it alive while a save is under way.
  auto ledger = std::make_shared<Ledger>();
  ledger->store = co_await openStoreOrThrow(loop, pool, std::move(dataDir), "upload-history.json");
  // Set before the file's content is looked at, so a missing or malformed record still leaves an
  // object that lookups and loops can work on.
  ledger->byPath = Json::object();
  // Entries are taken as they are; every reader copes with odd fields. The stored
  // version is not looked at: the next save writes the current one. Earlier
  // versions keyed paths lower-cased, so each entry moves under its own path's key.
  if (auto stored = ledger->store->get(kStoreKey); stored && stored->is_object()) {
    if (auto byPath = stored->find("byPath"); byPath != stored->end() && byPath->is_object()) {
      ledger->byPath = rekeyedByPath(std::move(*byPath));
    }
  }
  co_return ledger;
}

// The caller must keep the ledger alive until this completes; each one does so with its local
// shared pointer. The record holds a copy of byPath, so it shows the entries as they were when the
// save began. A failure throws but does not undo the change in memory, which goes out with the
// next save that succeeds.
core::Task<void> UploadHistory::save(Ledger& ledger) {
  Json record = Json::object();
  record["version"] = kHistoryVersion;
  record["byPath"] = ledger.byPath;
  if (auto set = ledger.store->set(std::string(kStoreKey), std::move(record)); !set) {
    throw std::runtime_error(set.error());
  }
  co_await saveOrThrow(*ledger.store);
}

// Returns an owned string, not a view, because the ledger may change once the caller runs again. A
// file without an entry gives an empty status, which equals none of the known ones.
core::Task<std::string> UploadHistory::statusOf(std::string path) {
  const auto ledger = co_await ledger_;
  const auto it = ledger->byPath.find(historyKey(path));
  co_return it == ledger->byPath.end() ? std::string() : std::string(entryStatus(*it));
}

core::Task<bool> UploadHistory::isUploaded(std::string path) {
  co_return co_await statusOf(std::move(path)) == upload_status::uploaded;
}

core::Task<bool> UploadHistory::isIgnored(std::string path) {
  co_return co_await statusOf(std::move(path)) == upload_status::ignored;
}

core::Task<bool> UploadHistory::isProcessed(std::string path) {
  // Asked once, so both comparisons judge the same status; two separate queries could see a write
  // in between.
  const std::string status = co_await statusOf(std::move(path));
  co_return status == upload_status::uploaded || status == upload_status::ignored;
}

// Nothing waits inside the loop, so all paths are judged against the same state of the ledger.
// Files that failed or wait for a retry count as unprocessed.
core::Task<std::vector<std::string>> UploadHistory::filterUnprocessed(std::vector<std::string> paths) {
  const auto ledger = co_await ledger_;
  std::vector<std::string> unprocessed;
  for (auto& path : paths) {
    const auto it = ledger->byPath.find(historyKey(path));
    const std::string_view status = it == ledger->byPath.end() ? std::string_view() : entryStatus(*it);
    if (status != upload_status::uploaded && status != upload_status::ignored) {
      unprocessed.push_back(std::move(path));
    }
  }
  co_return unprocessed;
}

// status is held as a view across the wait for the ledger, so it must outlive the call; the
// upload_status constants do.
core::Task<void> UploadHistory::write(std::string path, std::string_view status,
                                      std::optional<std::string> errorText, std::optional<Retry> retry) {
  const auto ledger = co_await ledger_;
  const std::int64_t now = loop_.now();
  // From here to the save nothing waits, so two writes for one file never lose an
  // attempt. Stored text must be UTF-8; stray bytes are read as U+FFFD.
  UploadHistoryEntry entry;
  entry.filePath = core::utf8Lossy(path);
  const std::string key = historyKey(entry.filePath);
  const auto previous = ledger->byPath.find(key);
  const bool hadPrevious = previous != ledger->byPath.end();
  // A file the service has taken stays uploaded: a later failure (a blocked
  // plan, an attempt that raced the upload) says nothing about it.
  if (status == upload_status::failed && hadPrevious && entryStatus(*previous) == upload_status::uploaded) {
    co_return;
  }
  entry.status = std::string(status);
  entry.lastAttemptAt = now;
  // An outcome without a Retry counts as an attempt, and that includes markIgnored.
  const bool attempted = !retry || retry->attempted;
  // A file held back again while it waits made no request: its count stays.
  const bool wasWaiting = hadPrevious && entryField(*previous, entry_fields::retryAt) != nullptr;
  // Example: a new file is held back twice and then sent. The first hold goes through
  // attemptsAfter, the second finds retryAt set and keeps the count, and the request itself goes
  // through attemptsAfter again.
  entry.attempts =
      attempted || !wasWaiting ? attemptsAfter(hadPrevious ? &*previous : nullptr) : entryAttempts(*previous);
  if (status == upload_status::uploaded) {
    entry.uploadedAt = now;
  } else if (hadPrevious) {
    // The upload time survives a change of status: a file marked ignored after its upload keeps
    // it.
    entry.uploadedAt = storedInteger(entryField(*previous, "uploadedAt"));
  }
  if (errorText) {
    // Cleaned before it is cut, because utf16Prefix expects valid UTF-8.
    entry.lastError = std::string(utf16Prefix(core::utf8Lossy(*errorText), kHistoryErrorMaxUnits));
  }
  if (retry) {
    entry.retryAt = retry->at;
    entry.retryCount = retry->count;
  }
  // Fields this build does not write (those of a newer build) are kept as they were.
  Json stored = hadPrevious && previous->is_object() ? *previous : Json::object();
  // toJson omits unset fields and update only adds or replaces, so old values must go first.
  // Otherwise a waiting file that is then uploaded would keep its lastError and retryAt.
  for (const auto field : {"uploadedAt", "lastError", "retryAt", "retryCount"}) {
    stored.erase(field);
  }
  stored.update(entry.toJson());
  ledger->byPath[key] = std::move(stored);
  // May remove entries, so previous must not be used from here on.
  pruneEntries(ledger->byPath, now);
  // The listener already sees the new entry, but the save can still fail after it was told.
  if (changed_) {
    changed_();
  }
  co_await save(*ledger);
}

core::Task<void> UploadHistory::markUploaded(std::string path) {
  return write(std::move(path), upload_status::uploaded, std::nullopt);
}

core::Task<void> UploadHistory::markFailed(std::string path, std::string errorText) {
  return write(std::move(path), upload_status::failed, std::move(errorText));
}

core::Task<void> UploadHistory::markIgnored(std::string path) {
  return write(std::move(path), upload_status::ignored, std::nullopt);
}

// Recorded as failed plus a Retry, so the rule in write that protects uploaded files applies here
// too.
core::Task<void> UploadHistory::markWaiting(std::string path, std::string errorText, std::int64_t retryAt,
                                            std::int64_t retryCount, bool attempted) {
  return write(std::move(path), upload_status::failed, std::move(errorText),
               Retry{retryAt, retryCount, attempted});
}

core::Task<std::vector<WaitingUploadRecord>> UploadHistory::listWaiting() {
  const auto ledger = co_await ledger_;
  std::vector<WaitingUploadRecord> waiting;
  for (const auto& [key, entry] : ledger->byPath.items()) {
    // Both are needed to count as waiting: the failed status and a retryAt that can be read.
    const auto at = storedInteger(entryField(entry, entry_fields::retryAt));
    if (entryStatus(entry) != upload_status::failed || !at) {
      continue;
    }
    const Json* filePath = entryField(entry, "filePath");
    waiting.push_back(
        {filePath != nullptr && filePath->is_string() ? filePath->get<std::string>() : key, *at,
         std::max<std::int64_t>(0, storedInteger(entryField(entry, entry_fields::retryCount)).value_or(0))});
  }
  co_return waiting;
}

// Status, lastError and attempts stay as they are; only the two retry fields go. All entries are
// changed first and then saved together.
core::Task<void> UploadHistory::stopWaiting() {
  const auto ledger = co_await ledger_;
  bool changed = false;
  for (auto& entry : ledger->byPath) {
    if (entry.is_object() && entry.contains(entry_fields::retryAt)) {
      entry.erase(std::string(entry_fields::retryAt));
      entry.erase(std::string(entry_fields::retryCount));
      changed = true;
    }
  }
  if (changed) {
    co_await save(*ledger);
  }
}

core::Task<void> UploadHistory::pruneHistory() {
  const auto ledger = co_await ledger_;
  if (pruneEntries(ledger->byPath, loop_.now())) {
    if (changed_) {
      changed_();
    }
    co_await save(*ledger);
  }
}

core::Task<std::vector<RecentUploadRecord>> UploadHistory::listRecentUploads(std::int64_t limit) {
  const auto ledger = co_await ledger_;
  std::vector<RecentUploadRecord> uploads;
  for (const auto& [key, entry] : ledger->byPath.items()) {
    if (entryStatus(entry) != upload_status::uploaded) {
      continue;
    }
    const Json* filePath = entryField(entry, "filePath");
    // An entry written by hand without its path still shows under its key.
    uploads.push_back({filePath != nullptr && filePath->is_string() ? filePath->get<std::string>() : key,
                       entryTime(entry).value_or(0)});
  }
  // Entries with equal times keep the ledger's order. One without a readable time carries 0 and so
  // falls behind those with a real one.
  std::stable_sort(
      uploads.begin(), uploads.end(),
      [](const RecentUploadRecord& a, const RecentUploadRecord& b) { return a.uploadedAt > b.uploadedAt; });
  // Raised to 1 before the cast: a limit of -5 keeps one entry, whereas casting it directly would
  // give a huge size and cut nothing.
  const auto keep = static_cast<std::size_t>(std::max<std::int64_t>(1, limit));
  if (uploads.size() > keep) {
    uploads.resize(keep);
  }
  co_return uploads;
}

core::Task<std::vector<HistoryRecord>> UploadHistory::listHistory(std::int64_t limit) {
  const auto ledger = co_await ledger_;
  std::vector<HistoryRecord> records;
  for (const auto& [key, entry] : ledger->byPath.items()) {
    const std::string_view status = entryStatus(entry);
    if (status != upload_status::uploaded && status != upload_status::failed &&
        status != upload_status::ignored) {
      continue;
    }
    // The last attempt decides, and entryTime stands in when it cannot be read. With neither, the
    // entry is skipped here, while listRecentUploads would list it at 0.
    const auto at =
        storedInteger(entryField(entry, "lastAttemptAt")).or_else([&] { return entryTime(entry); });
    if (!at) {
      continue;
    }
    HistoryRecord record;
    const Json* filePath = entryField(entry, "filePath");
    record.filePath = filePath != nullptr && filePath->is_string() ? filePath->get<std::string>() : key;
    record.status = std::string(status);
    record.at = *at;
    // An error or retry field left in an entry of another status is not passed on.
    if (status == upload_status::failed) {
      if (const Json* error = entryField(entry, "lastError"); error != nullptr && error->is_string()) {
        record.lastError = error->get<std::string>();
      }
      record.retryAt = storedInteger(entryField(entry, "retryAt"));
      record.retryCount = storedInteger(entryField(entry, "retryCount"));
    }
    records.push_back(std::move(record));
  }
  std::stable_sort(records.begin(), records.end(),
                   [](const HistoryRecord& a, const HistoryRecord& b) { return a.at > b.at; });
  const auto keep = static_cast<std::size_t>(std::max<std::int64_t>(1, limit));
  if (records.size() > keep) {
    records.resize(keep);
  }
  co_return records;
}

core::Task<UploadStats> UploadHistory::getUploadStats() {
  const auto ledger = co_await ledger_;
  UploadStats stats;
  for (const auto& entry : ledger->byPath) {
    if (entryStatus(entry) != upload_status::uploaded) {
      continue;
    }
    ++stats.totalUploaded;
    const auto t = entryTime(entry);
    // An entry without a usable time still counts in the total. Uploads at 0, 500 and 300 give a
    // total of 3 and a last upload of 500.
    if (t && *t != 0 && (!stats.lastUploadedAt || *t > *stats.lastUploadedAt)) {
      stats.lastUploadedAt = *t;
    }
  }
  co_return stats;
}

}  // namespace gbx::ui
