#pragma once
// The bridge commands start_screenshot_watcher and stop_screenshot_watcher: at
// most one running watcher thread, recorded in SharedState's watcher member.
#include <chrono>

#include "host/bridge/bridge.hpp"
#include "host/discovery/screenshot_dirs.hpp"
#include "host/state/shared_state.hpp"
#include "host/watcher/watcher_thread.hpp"

namespace gbx::host {

using FolderSource = std::function<std::vector<std::filesystem::path>()>;

struct WatcherCommandOptions {
  EventEmitter emit;  // empty: emit through the bridge
  FolderSource folders = default_screenshot_dirs;
  WatcherEnvironment environment;
};

// How long a start waits for the new thread to watch its folders (a few
// system calls, unless a folder hangs, such as one on a network share that stopped answering).
inline constexpr std::chrono::milliseconds kWatcherStartLimit{5000};

// Starts a watcher thread on the screenshot folders unless one is running, and
// succeeds once the thread watches them. Fails with "watcher lock poisoned",
// "No screenshot directories found", or, leaving the watcher idle, with why the
// thread could not watch the folders (the text of its "watcher failed: " line).
[[nodiscard]] CommandResult start_screenshot_watcher(core::Guarded<WatcherState>& watcher,
                                                     const EventEmitter& emit, const FolderSource& folders,
                                                     const WatcherEnvironment& environment);

// Tells the running watcher thread (if any) to stop, without waiting for it.
[[nodiscard]] CommandResult stop_screenshot_watcher(core::Guarded<WatcherState>& watcher);

void register_watcher_commands(Bridge& bridge, const SharedState& state);
void register_watcher_commands(Bridge& bridge, const SharedState& state, WatcherCommandOptions options);

}  // namespace gbx::host
