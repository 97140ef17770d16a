#pragma once
// The change-notification facility: watches folders (not recursively) and
// reports each change, or an error, through a callback that runs on a thread of
// the facility's own. Each platform provides createFolderWatcher in its own file.
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace gbx::platform {

enum class ChangeKind { Unspecified, Access, Creation, Modification, Removal, Other };

struct ChangeNotification {
  ChangeKind kind = ChangeKind::Unspecified;
  // Absolute paths of the affected entries (the folder joined with the entry's name).
  std::vector<std::filesystem::path> paths;
};

// Something went wrong while watching (for example the kernel's event queue
// overflowed, or the facility had to start over); changes may have been missed,
// and watching goes on.
struct WatchError {
  std::string message;
};

using WatchItem = std::variant<ChangeNotification, WatchError>;
using WatchCallback = std::function<void(WatchItem)>;

// Besides the changes of its entries, a watched folder's own fate is reported
// with the folder's own path: a Removal when it is deleted or moved away (its
// watch has then ended). After an error that may have hidden changes, every
// folder still watched is reported as an Other change of itself, and a folder
// that could not be watched again as a Removal, so the receiver can look again.
class FolderWatcher {
 public:
  // Stops delivery and releases everything. Once it returns, the callback is
  // never called again.
  virtual ~FolderWatcher() = default;

  // Reports changes to the entries directly inside folder (not in its subfolders).
  [[nodiscard]] virtual std::expected<void, std::string> watchFolder(const std::filesystem::path& folder) = 0;

  // Stops reporting changes in folder; nothing happens when it is not watched.
  virtual void unwatchFolder(const std::filesystem::path& folder) = 0;
};

using FolderWatcherFactory =
    std::function<std::expected<std::unique_ptr<FolderWatcher>, std::string>(WatchCallback)>;

// The platform's watcher, bound to callback.
[[nodiscard]] std::expected<std::unique_ptr<FolderWatcher>, std::string> createFolderWatcher(
    WatchCallback callback);

}  // namespace gbx::platform
