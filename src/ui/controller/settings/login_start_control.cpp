/*
 * Moves the switch at once and asks the desktop afterwards, reading the real state again only when
 * that request fails, and drops any answer whose number no longer equals changes_.
 */
#include "ui/controller/settings/login_start_control.hpp"

namespace gbx::ui {

LoginStartControl::LoginStartControl(ControllerContext& ctx, MessageRouter& router) : ctx_(ctx) {
  router.onChange("start-at-login-toggle", [this](bool on) { ctx_.start(setStartAtLogin(on)); });
}

core::Task<void> LoginStartControl::showRealState() {
  // Taken without counting up, because showing the state is not a flip.
  const std::uint64_t change = changes_;
  const bool enabled = co_await ctx_.loginStart.isEnabled();
  if (change == changes_) {
    ctx_.setState([enabled](AppState& s) { s.startAtLogin = enabled; });
  }
}

core::Task<void> LoginStartControl::setStartAtLogin(bool on) {
  const std::uint64_t change = ++changes_;
  ctx_.setState([on](AppState& s) { s.startAtLogin = on; });
  const auto done = co_await ctx_.loginStart.setEnabled(on);
  if (done) {
    co_return;
  }
  const std::string what =
      on ? "start at login could not be turned on" : "start at login could not be turned off";
  ctx_.console.line(what, OrderedJson{{"error", done.error()}});
  ctx_.report("start_at_login_failed", done.error(), OrderedJson{{"enabled", on}});
  // A failure of an older flip is still reported above, but only the newest flip may move the
  // switch back.
  if (change == changes_) {
    co_await showRealState();
  }
}

}  // namespace gbx::ui
