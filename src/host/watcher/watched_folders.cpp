#include "host/watcher/watched_folders.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "host/discovery/image_file.hpp"
#include "host/discovery/path_text.hpp"

namespace gbx::host {
namespace {

using platform::ChangeKind;

// Folders that keep appearing and vanishing while they are being settled are
// given up on after this many looks; the last look waits on what it found.
constexpr int kSettleRounds = 16;

bool pathExists(const std::filesystem::path& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0;
}

std::optional<std::filesystem::path> nearestExistingParent(const std::filesystem::path& path) {
  std::filesystem::path parent = path.parent_path();
  while (!parent.empty()) {
    if (pathExists(parent)) {
      return parent;
    }
    std::filesystem::path up = parent.parent_path();
    if (up == parent) {
      break;
    }
    parent = std::move(up);
  }
  return std::nullopt;
}

// The entry of parent on the way down to folder ("/a" and "/a/b/c" give "/a/b").
std::filesystem::path stepToward(const std::filesystem::path& parent, const std::filesystem::path& folder) {
  std::filesystem::path step = folder;
  while (step.parent_path() != parent && step.has_relative_path()) {
    step = step.parent_path();
  }
  return step;
}

}  // namespace

WatchedFolders::WatchedFolders(platform::FolderWatcher& watcher,
                               const std::vector<std::filesystem::path>& folders, EventEmitter emit,
                               ErrorLineSink reportError)
    : watcher_(watcher), emit_(std::move(emit)), reportError_(std::move(reportError)) {
  for (const auto& path : folders) {
    Folder folder;
    folder.path = path;
    folders_.push_back(std::move(folder));
  }
}

std::expected<void, std::string> WatchedFolders::start() {
  // What the folders held before the start is the backlog's business, not news.
  for (auto& folder : folders_) {
    if (auto settled = settle(folder, false); !settled) {
      return settled;
    }
  }
  // Running with nothing watched would announce nothing, ever.
  const bool watchingAny =
      std::ranges::any_of(folders_, [](const Folder& folder) { return folder.state != State::Unwatched; });
  if (!watchingAny && !folders_.empty()) {
    return std::unexpected(lastRefusal_.empty() ? std::string("none of the screenshot folders can be watched")
                                                : lastRefusal_);
  }
  return {};
}

void WatchedFolders::handle(const platform::ChangeNotification& change) {
  for (const auto& path : change.paths) {
    if (change.kind == ChangeKind::Creation || change.kind == ChangeKind::Modification) {
      announceIfScreenshot(path);
    }
    follow(change.kind, path);
  }
}

void WatchedFolders::recheckMissing() {
  for (auto& folder : folders_) {
    if (folder.state == State::Unwatched) {
      settleWhileRunning(folder);
    }
  }
}

std::expected<void, std::string> WatchedFolders::settle(Folder& folder, bool lookIntoIfThere) {
  letGo(folder);
  for (int round = 1; round <= kSettleRounds; ++round) {
    if (pathExists(folder.path)) {
      auto watched = acquire(folder.path);
      if (watched) {
        folder.state = State::Watched;
        // A folder that was missing a moment ago is new, and so is what it holds.
        if (lookIntoIfThere || round > 1) {
          lookInto(folder);
        }
        return {};
      }
      if (pathExists(folder.path)) {
        return watched;
      }
      continue;  // gone again meanwhile
    }
    auto parent = nearestExistingParent(folder.path);
    if (!parent) {
      return {};
    }
    if (auto watched = acquire(*parent); !watched) {
      if (pathExists(*parent)) {
        reportError_("watch event error: " + watched.error() + "\n");
        lastRefusal_ = watched.error();
        return {};
      }
      continue;
    }
    // The way down may have been made before the parent's watch existed, and then
    // no notification will tell of it.
    if (round < kSettleRounds && pathExists(stepToward(*parent, folder.path))) {
      release(*parent);
      continue;
    }
    folder.state = State::Waiting;
    folder.waitingOn = std::move(*parent);
    return {};
  }
  return {};
}

void WatchedFolders::settleWhileRunning(Folder& folder) {
  auto settled = settle(folder, true);
  if (settled) {
    return;
  }
  reportError_("watch event error: " + settled.error() + "\n");
  auto parent = folder.path.parent_path();
  if (!parent.empty() && acquire(parent)) {
    folder.state = State::Waiting;
    folder.waitingOn = std::move(parent);
  }
}

void WatchedFolders::announceIfScreenshot(const std::filesystem::path& path) {
  if (!is_image_file(path)) {
    return;
  }
  const std::filesystem::path folderPath = path.parent_path();
  for (auto& folder : folders_) {
    // Parents watched while waiting report their entries too; those are no screenshots of ours.
    if (folder.state != State::Watched || folder.path != folderPath) {
      continue;
    }
    if (auto found = folder.announcedByScan.find(path); found != folder.announcedByScan.end()) {
      // Queued while the folder was being looked into: that state is already announced.
      if (stamp_of(path) == found->second) {
        return;
      }
      folder.announcedByScan.erase(found);
    }
    emitScreenshot(path);
    return;
  }
}

void WatchedFolders::follow(ChangeKind kind, const std::filesystem::path& path) {
  std::vector<Folder*> concerned;
  if (kind == ChangeKind::Removal && uses_.erase(path) > 0) {
    // The watch ended with the folder, or follows it to where it was moved: nobody
    // may rely on it any more.
    watcher_.unwatchFolder(path);
    for (auto& folder : folders_) {
      const bool reliedOnIt = (folder.state == State::Watched && folder.path == path) ||
                              (folder.state == State::Waiting && folder.waitingOn == path);
      if (reliedOnIt) {
        folder.state = State::Unwatched;
        concerned.push_back(&folder);
      }
    }
  }
  for (auto& folder : folders_) {
    if (folder.state == State::Waiting &&
        (path == folder.waitingOn || path == stepToward(folder.waitingOn, folder.path))) {
      concerned.push_back(&folder);
    }
  }
  for (Folder* folder : concerned) {
    settleWhileRunning(*folder);
  }
}

void WatchedFolders::lookInto(Folder& folder) {
  folder.announcedByScan = scan_for_screenshots(folder.path);
  for (const auto& [path, stamp] : folder.announcedByScan) {
    emitScreenshot(path);
  }
}

void WatchedFolders::emitScreenshot(const std::filesystem::path& path) const {
  try {
    emit_("screenshot-created", Json{{"path", path_text(path)}});
  } catch (...) {
    // A failed emission is ignored; the next change is announced as usual.
  }
}

void WatchedFolders::letGo(Folder& folder) {
  if (folder.state == State::Watched) {
    release(folder.path);
  } else if (folder.state == State::Waiting) {
    release(folder.waitingOn);
  }
  folder.state = State::Unwatched;
  folder.waitingOn.clear();
  folder.announcedByScan.clear();
}

std::expected<void, std::string> WatchedFolders::acquire(const std::filesystem::path& path) {
  if (auto used = uses_.find(path); used != uses_.end()) {
    ++used->second;
    return {};
  }
  if (auto watched = watcher_.watchFolder(path); !watched) {
    return watched;
  }
  uses_.emplace(path, 1);
  return {};
}

void WatchedFolders::release(const std::filesystem::path& path) {
  auto used = uses_.find(path);
  if (used == uses_.end()) {
    return;
  }
  if (--used->second == 0) {
    uses_.erase(used);
    watcher_.unwatchFolder(path);
  }
}

}  // namespace gbx::host
