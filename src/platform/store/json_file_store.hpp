#pragma once
// The key-value store bound to one JSON file in the app data directory: get and
// set work in memory on the loop thread, save writes the whole store to its file
// on a worker thread, durably, one save at a time in the order they were asked.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/async_mutex.hpp"
#include "core/event_loop.hpp"
#include "core/json.hpp"
#include "core/task.hpp"
#include "core/worker_pool.hpp"
#include "platform/store/store_text.hpp"

namespace gbx::platform {

class JsonFileStore : public std::enable_shared_from_this<JsonFileStore> {
  struct Passkey {};

 public:
  // After a failed save the store saves again by itself this long after, and
  // after every further failure, until a save succeeds: a change made while the
  // disk was full reaches the file once there is room, even when nothing else
  // is ever saved again.
  static constexpr std::chrono::milliseconds kRetryAfterFailure{30'000};

  using Opened = std::expected<std::shared_ptr<JsonFileStore>, std::string>;

  // Opens fileName (a plain file name, no folders) inside dataDir. A missing file,
  // or one that does not hold a JSON object, opens as an empty store; a file that
  // exists but cannot be read at all is an error. The folder is not created here.
  static core::Task<Opened> open(core::EventLoop& loop, core::WorkerPool& pool, std::filesystem::path dataDir,
                                 std::string fileName);

  JsonFileStore(Passkey /*key*/, core::EventLoop& loop, core::WorkerPool& pool, std::filesystem::path file,
                StoreValues values, bool keepAsideFirst);

  [[nodiscard]] std::optional<Json> get(std::string_view key) const;

  // Changes the store in memory. A value that could never be written out (text
  // that is not UTF-8, absurd nesting) is refused and the store stays as it was.
  std::expected<void, std::string> set(std::string key, Json value);

  // Writes the store, as it is now, to its file; completes once the file holds it.
  // Saves land in the order they were made. Each counts as work the program
  // lets finish before it exits (WorkerPool::finishBeforeExit) until it is done. On failure the file keeps
  // its old content and the store keeps its changes for the next save, which comes by itself after
  // kRetryAfterFailure if nobody asks for one sooner.
  core::Task<std::expected<void, std::string>> save();

  [[nodiscard]] const std::filesystem::path& path() const { return file_; }

 private:
  void retryLater();

  core::EventLoop& loop_;
  core::WorkerPool& pool_;
  std::filesystem::path file_;
  StoreValues values_;
  // The file on disk could not be read as a store: move it aside before the first
  // save replaces it, so that nothing the user had is silently destroyed.
  bool keepAsideFirst_;
  core::AsyncMutex turns_;
  core::TimerId retryTimer_ = 0;  // the save after a failed one, while it waits
};

}  // namespace gbx::platform
