#pragma once
// The watcher thread: forwards every creation or modification of a screenshot
// in the screenshot folders as `screenshot-created` {"path"}, until told to stop.
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/bridge/event_emitter.hpp"
#include "host/state/shared_state.hpp"
#include "platform/watch/folder_watcher.hpp"

namespace gbx::host {

// What the thread needs from its surroundings; the defaults are the real ones.
struct WatcherEnvironment {
  platform::FolderWatcherFactory createWatcher = platform::createFolderWatcher;
  ErrorLineSink reportError = write_standard_error_line;
};

// Watches the folders and emits until a stop message arrives; between items it
// sleeps until the next item or the stop message (the stop channel wakes it). A folder missing at the start,
// or removed later, is waited for and joins when it appears (see WatchedFolders). Fails only at the start:
// when the watcher cannot be created, or the folders cannot be watched (WatchedFolders::start). Once they
// are, onWatching is called, before the first item is handled. A facility error is reported as
// "watch event error: <text>" and watching goes on.
[[nodiscard]] std::expected<void, std::string> run_watcher_thread(
    EventEmitter emit, std::vector<std::filesystem::path> folders, std::shared_ptr<StopChannel> stop,
    const WatcherEnvironment& environment = {}, const std::function<void()>& onWatching = {});

// How a started thread's start went: success once it watches, or why it could not.
using WatcherStartReport = std::function<void(std::expected<void, std::string>)>;

// The body of a started watcher thread: run_watcher_thread, then the line
// "watcher failed: <text>" if it failed. reportStart (when set) hears once how
// the start went.
void watcher_thread_main(EventEmitter emit, std::vector<std::filesystem::path> folders,
                         std::shared_ptr<StopChannel> stop, const WatcherEnvironment& environment,
                         const WatcherStartReport& reportStart = {});

}  // namespace gbx::host
