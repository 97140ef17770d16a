#include "host/watcher/watcher_thread.hpp"

#include <variant>

#include "core/channel.hpp"
#include "core/scope_exit.hpp"
#include "host/watcher/watched_folders.hpp"

namespace gbx::host {
namespace {

// What wakes the thread: an item from the facility, or word that a stop
// message is waiting on the stop channel.
struct StopArrived {};
using ThreadEvent = std::variant<platform::WatchItem, StopArrived>;

}  // namespace

// The thread owns its arguments (they are moved in when it starts), so they are
// taken by value even where only read.
// NOLINTBEGIN(performance-unnecessary-value-param)
std::expected<void, std::string> run_watcher_thread(EventEmitter emit,
                                                    std::vector<std::filesystem::path> folders,
                                                    std::shared_ptr<StopChannel> stop,
                                                    const WatcherEnvironment& environment,
                                                    const std::function<void()>& onWatching) {
  // NOLINTEND(performance-unnecessary-value-param)
  auto events = core::makeChannel<ThreadEvent>();
  auto watcher = environment.createWatcher(
      [events](platform::WatchItem item) { events->send(ThreadEvent{std::move(item)}); });
  if (!watcher) {
    return std::unexpected(watcher.error());
  }
  // The thread sleeps until an item or a stop arrives: no timer wakes it.
  stop->wakeOnSend([events] { events->send(StopArrived{}); });
  const core::ScopeExit unhook([&stop] { stop->wakeOnSend({}); });
  {
    WatchedFolders watched(**watcher, folders, std::move(emit), environment.reportError);
    if (auto started = watched.start(); !started) {
      return std::unexpected(started.error());
    }
    if (onWatching) {
      onWatching();
    }
    while (!stop->tryReceive()) {
      auto event = events->receive();
      // A stop that arrived during the wait wins over the item that ended it, so a
      // change that comes after the stop command is never announced.
      if (stop->tryReceive()) {
        break;
      }
      auto* item = std::get_if<platform::WatchItem>(&event);
      if (item == nullptr) {
        continue;
      }
      if (const auto* error = std::get_if<platform::WatchError>(item)) {
        environment.reportError("watch event error: " + error->message + "\n");
        watched.recheckMissing();
        continue;
      }
      watched.handle(std::get<platform::ChangeNotification>(*item));
    }
  }
  // Destroying the watcher ends delivery; whatever is still queued is discarded.
  watcher->reset();
  return {};
}

void watcher_thread_main(EventEmitter emit, std::vector<std::filesystem::path> folders,
                         std::shared_ptr<StopChannel> stop, const WatcherEnvironment& environment,
                         const WatcherStartReport& reportStart) {
  bool watching = false;
  const auto started = [&watching, &reportStart] {
    watching = true;
    if (reportStart) {
      reportStart({});
    }
  };
  std::expected<void, std::string> result;
  try {
    result = run_watcher_thread(std::move(emit), std::move(folders), std::move(stop), environment, started);
  } catch (const std::exception& e) {
    // Whatever goes wrong on this thread ends the thread, never the program.
    result = std::unexpected(std::string(e.what()));
  }
  if (!result) {
    if (!watching && reportStart) {
      reportStart(std::unexpected(result.error()));
    }
    environment.reportError("watcher failed: " + result.error() + "\n");
  }
}

}  // namespace gbx::host
