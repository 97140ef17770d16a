#pragma once
// The first sign-in of a new user. Until someone has chosen a preference there is
// no preferences file, and the watcher would not start by itself, so the first
// screenshot would never be sent: that first sign-in turns "Auto-start watcher"
// on, saves it, starts the watcher and shows a notice naming the folders watched,
// until it is dismissed. A user with saved preferences keeps what they chose.
#include "core/task.hpp"
#include "ui/controller/context/controller_context.hpp"
#include "ui/controller/context/message_router.hpp"
#include "ui/controller/settings/watcher_control.hpp"

namespace gbx::ui {

class FirstRun {
 public:
  FirstRun(ControllerContext& ctx, MessageRouter& router, WatcherControl& watcher);

  // A user has just signed in. Only the first sign-in of the run is looked at.
  core::Task<void> signedIn();

 private:
  ControllerContext& ctx_;
  WatcherControl& watcher_;
  bool looked_ = false;
};

}  // namespace gbx::ui
