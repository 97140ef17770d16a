#pragma once
// The "Start at login" switch. Unlike the other switches it is no preference:
// it shows whether the desktop's autostart entry exists, read at each start,
// and flipping it writes or removes that entry. When that fails the switch
// goes back to what the entry really says, and the failure is written to the
// console and reported.
#include <cstdint>

#include "core/task.hpp"
#include "ui/controller/context/controller_context.hpp"
#include "ui/controller/context/message_router.hpp"

namespace gbx::ui {

class LoginStartControl {
 public:
  LoginStartControl(ControllerContext& ctx, MessageRouter& router);

  // Shows the entry's real state on the switch.
  core::Task<void> showRealState();

 private:
  core::Task<void> setStartAtLogin(bool on);

  ControllerContext& ctx_;
  // Numbers the flips: the answer to an older flip must not move the switch
  // after a newer one.
  std::uint64_t changes_ = 0;
};

}  // namespace gbx::ui
