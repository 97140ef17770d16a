#include "host/watcher/watcher_thread.hpp"

#include <sys/stat.h>

#include <chrono>

#include "core/channel.hpp"
#include "host/discovery/image_file.hpp"
#include "host/discovery/path_text.hpp"

namespace gbx::host {
namespace {

constexpr std::chrono::milliseconds kStopPollInterval{300};

bool folderExists(const std::filesystem::path& folder) {
  struct stat status {};
  return ::stat(folder.c_str(), &status) == 0;
}

void handle(const platform::WatchItem& item, const EventEmitter& emit, const ErrorLineSink& reportError) {
  if (const auto* error = std::get_if<platform::WatchError>(&item)) {
    reportError("watch event error: " + error->message + "\n");
    return;
  }
  const auto& change = std::get<platform::ChangeNotification>(item);
  if (change.kind != platform::ChangeKind::Creation && change.kind != platform::ChangeKind::Modification) {
    return;
  }
  for (const auto& path : change.paths) {
    if (!is_image_file(path)) {
      continue;
    }
    try {
      emit("screenshot-created", Json{{"path", path_text(path)}});
    } catch (...) {
      // A failed emission is ignored; the next change is announced as usual.
    }
  }
}

}  // namespace

// The thread owns its arguments (they are moved in when it starts), so they are
// taken by value even where only read.
// NOLINTBEGIN(performance-unnecessary-value-param)
std::expected<void, std::string> run_watcher_thread(EventEmitter emit,
                                                    std::vector<std::filesystem::path> folders,
                                                    std::shared_ptr<StopChannel> stop,
                                                    const WatcherEnvironment& environment) {
  // NOLINTEND(performance-unnecessary-value-param)
  auto items = core::makeChannel<platform::WatchItem>();
  auto watcher =
      environment.createWatcher([items](platform::WatchItem item) { items->send(std::move(item)); });
  if (!watcher) {
    return std::unexpected(watcher.error());
  }
  // Existence is looked at once: a folder created later joins at the next start.
  for (const auto& folder : folders) {
    if (!folderExists(folder)) {
      continue;
    }
    if (auto registered = (*watcher)->watchFolder(folder); !registered) {
      return std::unexpected(registered.error());
    }
  }

  while (!stop->tryReceive()) {
    auto item = items->receiveFor(kStopPollInterval);
    if (!item) {
      continue;
    }
    // A stop that arrived during the wait wins over the item that ended it, so a
    // change that comes after the stop command is never announced.
    if (stop->tryReceive()) {
      break;
    }
    handle(*item, emit, environment.reportError);
  }
  // Destroying the watcher ends delivery; whatever is still queued is discarded.
  watcher->reset();
  return {};
}

void watcher_thread_main(EventEmitter emit, std::vector<std::filesystem::path> folders,
                         std::shared_ptr<StopChannel> stop, const WatcherEnvironment& environment) {
  std::expected<void, std::string> result;
  try {
    result = run_watcher_thread(std::move(emit), std::move(folders), std::move(stop), environment);
  } catch (const std::exception& e) {
    // Whatever goes wrong on this thread ends the thread, never the program.
    result = std::unexpected(std::string(e.what()));
  }
  if (!result) {
    environment.reportError("watcher failed: " + result.error() + "\n");
  }
}

}  // namespace gbx::host
