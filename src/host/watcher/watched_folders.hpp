#pragma once
// The screenshot folders as the watcher thread keeps them. Each is watched while
// it exists. While it does not, its nearest existing parent is watched instead, so
// the folder is noticed when it is made (or moved into place); it is then watched
// itself and looked into once, announcing the screenshots saved into it before its
// watch existed. A watched folder that goes away is waited for again the same way.
#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "host/bridge/event_emitter.hpp"
#include "host/watcher/folder_scan.hpp"
#include "platform/watch/folder_watcher.hpp"

namespace gbx::host {

class WatchedFolders {
 public:
  WatchedFolders(platform::FolderWatcher& watcher, const std::vector<std::filesystem::path>& folders,
                 EventEmitter emit, ErrorLineSink reportError);

  // Watches the folders that exist, in order, and waits for the others. Fails
  // with the facility's text when a folder that exists cannot be watched, or
  // when no folder is left watched or waited for (every parent refused).
  [[nodiscard]] std::expected<void, std::string> start();

  // Announces the screenshots a creation or modification reports directly in a
  // watched folder, and follows folders that appear or go away.
  void handle(const platform::ChangeNotification& change);

  // Looks again for every folder that is neither watched nor waited for, after
  // the facility reported an error (changes may have been missed).
  void recheckMissing();

 private:
  enum class State { Unwatched, Watched, Waiting };
  struct Folder {
    std::filesystem::path path;
    State state = State::Unwatched;
    std::filesystem::path waitingOn;  // its nearest existing parent, while Waiting
    // What the look into the folder announced, until a notification shows a change.
    std::map<std::filesystem::path, EntryStamp> announcedByScan;
  };

  // Watches the folder when it exists, else waits on its nearest existing parent
  // (a parent that cannot be watched is reported and the folder left unwatched).
  // A folder there at the first look is looked into when lookIntoIfThere; one that
  // turns up while being settled always is. Fails only when the folder exists and
  // cannot be watched.
  std::expected<void, std::string> settle(Folder& folder, bool lookIntoIfThere);
  // settle for a folder met while running: a failure is reported, and the folder's
  // parent is watched so a later change of the folder brings another try.
  void settleWhileRunning(Folder& folder);
  void announceIfScreenshot(const std::filesystem::path& path);
  void follow(platform::ChangeKind kind, const std::filesystem::path& path);
  void lookInto(Folder& folder);
  void emitScreenshot(const std::filesystem::path& path) const;
  void letGo(Folder& folder);
  std::expected<void, std::string> acquire(const std::filesystem::path& path);
  void release(const std::filesystem::path& path);

  platform::FolderWatcher& watcher_;
  std::vector<Folder> folders_;
  // Each watched path and how many folders rely on it (as themselves or as the parent waited on).
  std::map<std::filesystem::path, int> uses_;
  EventEmitter emit_;
  ErrorLineSink reportError_;
  std::string lastRefusal_;  // the facility's text for the last parent it would not watch
};

}  // namespace gbx::host
