#include "host/watcher/watcher_commands.hpp"

#include <system_error>
#include <thread>
#include <utility>

namespace gbx::host {

CommandResult start_screenshot_watcher(core::Guarded<WatcherState>& watcher, const EventEmitter& emit,
                                       const FolderSource& folderSource,
                                       const WatcherEnvironment& environment) {
  auto decided = watcher.with([&](WatcherState& state) -> CommandResult {
    if (state.running) {
      return nullptr;
    }
    auto folders = folderSource();
    if (folders.empty()) {
      return std::unexpected(std::string("No screenshot directories found"));
    }
    auto stop = core::makeChannel<StopMessage>();
    try {
      std::thread(watcher_thread_main, emit, std::move(folders), stop, environment).detach();
    } catch (const std::system_error& e) {
      // Nothing was started, so the state stays idle and the caller hears why.
      return std::unexpected(std::string("could not start the watcher thread: ") + e.what());
    }
    state.stop_sender = std::move(stop);
    state.running = true;
    return nullptr;
  });
  if (!decided) {
    return std::unexpected(decided.error());
  }
  return *decided;
}

CommandResult stop_screenshot_watcher(core::Guarded<WatcherState>& watcher) {
  auto stopped = watcher.with([](WatcherState& state) {
    if (auto sender = std::exchange(state.stop_sender, nullptr)) {
      sender->send(StopMessage{});
    }
    state.running = false;
  });
  if (!stopped) {
    return std::unexpected(stopped.error());
  }
  return nullptr;
}

void register_watcher_commands(Bridge& bridge, const SharedState& state) {
  register_watcher_commands(bridge, state, WatcherCommandOptions{});
}

void register_watcher_commands(Bridge& bridge, const SharedState& state, WatcherCommandOptions options) {
  EventEmitter emit = options.emit ? std::move(options.emit) : bridge_emitter(bridge);
  auto watcher = state.watcher;
  bridge.addCommand("start_screenshot_watcher", [watcher, emit, folders = std::move(options.folders),
                                                 environment = std::move(options.environment)](const Json&) {
    return start_screenshot_watcher(*watcher, emit, folders, environment);
  });
  bridge.addCommand("stop_screenshot_watcher",
                    [watcher](const Json&) { return stop_screenshot_watcher(*watcher); });
}

}  // namespace gbx::host
