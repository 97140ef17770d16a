#pragma once
// The settings view's controls and the navigation: the five preference switches
// (each sets the state first, then saves), "Go to Website", "Quit App", and the
// Dashboard / Settings buttons.
#include <cstdint>

#include "core/task.hpp"
#include "ui/controller/context/controller_context.hpp"
#include "ui/controller/context/message_router.hpp"

namespace gbx::ui {

class SettingsControls {
 public:
  SettingsControls(ControllerContext& ctx, MessageRouter& router);

 private:
  core::Task<void> setNotifications(bool on);
  core::Task<void> setWatcherAutostart(bool on);
  core::Task<void> setHideToTrayOnClose(bool on);
  core::Task<void> setAutoSync(bool on);
  core::Task<void> setReviewBacklog(bool on);
  // A host command nobody waits for: its failure is an unhandled rejection.
  void fireAndForget(HostResult<void> result) const;

  ControllerContext& ctx_;
  // Numbers the flips of the notifications switch: a permission answer that
  // arrives after a later flip is dropped, so the last flip wins.
  std::uint64_t notificationChanges_ = 0;
};

}  // namespace gbx::ui
