#pragma once
// The Linux change-notification facility on inotify: one inotify instance per
// watcher and one delivery thread that turns kernel events into WatchItems.
// When waiting for or reading events fails, the delivery thread reports the
// error, pauses, and starts over with a new instance that watches the same
// folders, so watching goes on.
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "core/unique_fd.hpp"
#include "platform/watch/folder_watcher.hpp"
#include "platform/watch/inotify_calls.hpp"

struct inotify_event;

namespace gbx::platform {

class InotifyFolderWatcher final : public FolderWatcher {
 public:
  // The pause before starting over; it doubles after each failure in a row (so a
  // lasting failure neither spins nor floods the error output) up to the longest.
  static constexpr std::chrono::milliseconds kFirstRestartPause{1000};
  static constexpr std::chrono::milliseconds kLongestRestartPause{32000};

  [[nodiscard]] static std::expected<std::unique_ptr<FolderWatcher>, std::string> create(
      WatchCallback callback, InotifyCalls calls = {});

  // Only create() can make the key, so every instance comes from it.
  class Key {
    friend class InotifyFolderWatcher;
    Key() = default;
  };
  InotifyFolderWatcher(Key /*key*/, InotifyCalls calls, core::UniqueFd inotify, core::UniqueFd wake,
                       WatchCallback callback);
  ~InotifyFolderWatcher() override;
  InotifyFolderWatcher(const InotifyFolderWatcher&) = delete;
  InotifyFolderWatcher& operator=(const InotifyFolderWatcher&) = delete;

  [[nodiscard]] std::expected<void, std::string> watchFolder(const std::filesystem::path& folder) override;
  void unwatchFolder(const std::filesystem::path& folder) override;

 private:
  void deliverUntilWoken();
  // Delivers events until woken (nullopt) or until waiting or reading fails (why).
  std::optional<std::string> deliverUntilFailure(std::chrono::milliseconds& pause);
  // Reads one batch of events; the reason when reading failed.
  std::optional<std::string> readBatch();
  // Waits for the pause; true when woken (the watcher is being destroyed) first.
  bool pauseUnlessWoken(std::chrono::milliseconds pause);
  // A new inotify instance watching every folder again, each then reported.
  std::expected<void, std::string> startOver();
  void dispatch(const inotify_event& event, std::string_view name);
  // Reports every watched folder as an Other change of itself.
  void reportFoldersAgain();
  void deliver(WatchItem item);

  InotifyCalls calls_;
  core::UniqueFd inotify_;  // replaced only by the delivery thread, under mutex_
  core::UniqueFd wake_;     // an eventfd; written once to end the delivery thread
  WatchCallback callback_;
  std::atomic<bool> ending_{false};
  std::mutex mutex_;
  std::unordered_map<int, std::filesystem::path> folders_;  // watch descriptor -> folder
  std::thread thread_;                                      // last: started once everything above exists
};

// Why an inotify instance could not be made, from inotify_init1's errno.
[[nodiscard]] std::string inotify_creation_failure(int err);

}  // namespace gbx::platform
