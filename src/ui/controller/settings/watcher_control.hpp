#pragma once
// Starting and stopping the host's folder watcher, and the button that does it.
// watcherRunning changes only when the host says a start or stop succeeded.
#include "core/task.hpp"
#include "ui/controller/context/controller_context.hpp"
#include "ui/controller/context/message_router.hpp"

namespace gbx::ui {

class WatcherControl {
 public:
  WatcherControl(ControllerContext& ctx, MessageRouter& router);

  void startWatcher();
  void stopWatcher();

 private:
  ControllerContext& ctx_;
};

}  // namespace gbx::ui
