/*
 * Starts and stops a detached thread that watches the screenshot folders, and offers both as
 * bridge commands. A start gives the thread a stop channel and waits for its report through a
 * promise; on success the channel is kept in WatcherState and running is set. A stop takes that
 * channel back out and sends one message through it, without waiting for the thread to end.
 */
#include "host/watcher/watcher_commands.hpp"

#include <future>
#include <system_error>
#include <thread>
#include <utility>

namespace gbx::host {

CommandResult start_screenshot_watcher(core::Guarded<WatcherState>& watcher, const EventEmitter& emit,
                                       const FolderSource& folderSource,
                                       const WatcherEnvironment& environment) {
  // The test of running and the later write to it happen inside one with call, so two starts
  // cannot both find the watcher idle.
  auto decided = watcher.with([&](WatcherState& state) -> CommandResult {
    if (state.running) {
      return nullptr;
    }
    auto folders = folderSource();
    if (folders.empty()) {
      return std::unexpected(std::string("No screenshot directories found"));
    }
    auto stop = core::makeChannel<StopMessage>();
    // Shared because std::function needs a copyable callable, which a promise is not, and because
    // the thread may still report after this call has given up waiting.
    auto startReport = std::make_shared<std::promise<std::expected<void, std::string>>>();
    auto startAnswer = startReport->get_future();
    try {
      std::thread(watcher_thread_main, emit, std::move(folders), stop, environment,
                  [startReport](std::expected<void, std::string> outcome) {
                    startReport->set_value(std::move(outcome));
                  })
          .detach();
    } catch (const std::system_error& e) {
      // Nothing was started, so the state stays idle and the caller hears why.
      return std::unexpected(std::string("could not start the watcher thread: ") + e.what());
    }
    // Never "running" with nothing watched: the start succeeds only once the
    // folders are watched, and a thread that could not watch them leaves the
    // watcher idle, so the next start tries again.
    if (startAnswer.wait_for(kWatcherStartLimit) != std::future_status::ready) {
      // A thread that is merely late finds this message when it tests the channel before its first
      // wait, so it ends instead of watching unrecorded.
      stop->send(StopMessage{});
      return std::unexpected(std::string("the watcher did not start within ") +
                             std::to_string(kWatcherStartLimit.count()) + " ms");
    }
    if (auto outcome = startAnswer.get(); !outcome) {
      return std::unexpected(std::move(outcome.error()));
    }
    state.stop_sender = std::move(stop);
    state.running = true;
    return nullptr;
  });
  // The outer result fails when the state could not be reached; the inner one is the command's own
  // answer.
  if (!decided) {
    return std::unexpected(decided.error());
  }
  return *decided;
}

CommandResult stop_screenshot_watcher(core::Guarded<WatcherState>& watcher) {
  auto stopped = watcher.with([](WatcherState& state) {
    // The exchange leaves null behind, so a second stop sends nothing and still succeeds.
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
