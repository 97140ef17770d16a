#pragma once
// The host's one managed state record: three independent guarded members,
// each a shared handle that commands, threads and handlers copy as they need.
#include <memory>

#include "core/channel.hpp"
#include "core/guarded.hpp"

namespace gbx::host {

// A stop request for a watcher thread; carries no data.
struct StopMessage {};
using StopChannel = core::Channel<StopMessage>;

struct WatcherState {
  // Sending end of the stop channel of the most recently started watcher thread.
  std::shared_ptr<StopChannel> stop_sender;
  // True from a successful start until the next stop (exactly when stop_sender is set).
  bool running = false;
};

struct SharedState {
  core::SharedGuarded<WatcherState> watcher = core::makeGuarded("watcher", WatcherState{});
  core::SharedGuarded<bool> oauth_listener_started = core::makeGuarded("oauth listener", false);
  core::SharedGuarded<bool> hide_to_tray_on_close = core::makeGuarded("hide_to_tray_on_close", true);
};

}  // namespace gbx::host
