#pragma once
// The Linux change-notification facility on inotify: one inotify instance per
// watcher and one delivery thread that turns kernel events into WatchItems.
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "core/unique_fd.hpp"
#include "platform/watch/folder_watcher.hpp"

struct inotify_event;

namespace gbx::platform {

class InotifyFolderWatcher final : public FolderWatcher {
 public:
  [[nodiscard]] static std::expected<std::unique_ptr<FolderWatcher>, std::string> create(
      WatchCallback callback);

  // Only create() can make the key, so every instance comes from it.
  class Key {
    friend class InotifyFolderWatcher;
    Key() = default;
  };
  InotifyFolderWatcher(Key /*key*/, core::UniqueFd inotify, core::UniqueFd wake, WatchCallback callback);
  ~InotifyFolderWatcher() override;
  InotifyFolderWatcher(const InotifyFolderWatcher&) = delete;
  InotifyFolderWatcher& operator=(const InotifyFolderWatcher&) = delete;

  [[nodiscard]] std::expected<void, std::string> watchFolder(const std::filesystem::path& folder) override;

 private:
  void deliverUntilWoken();
  // Reads one batch of events; false when reading failed for good.
  bool readBatch();
  void dispatch(const inotify_event& event, std::string_view name);
  void deliver(WatchItem item);

  core::UniqueFd inotify_;
  core::UniqueFd wake_;  // an eventfd; written once to end the delivery thread
  WatchCallback callback_;
  std::mutex mutex_;
  std::unordered_map<int, std::filesystem::path> folders_;  // watch descriptor -> folder
  std::thread thread_;                                      // last: started once everything above exists
};

}  // namespace gbx::platform
