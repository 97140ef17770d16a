#include "host/shell/close_policy.hpp"

namespace gbx::host {

bool should_hide_on_close(core::Guarded<bool>& hideToTrayOnClose) {
  auto value = hideToTrayOnClose.with([](bool& hide) { return hide; });
  return value.value_or(true);
}

CloseAction decide_close(bool hideOnClose, bool trayHostPresent) {
  if (!hideOnClose) {
    return CloseAction::Close;
  }
  // Hidden without a tray icon to bring it back, the window would be lost.
  return trayHostPresent ? CloseAction::HideToTray : CloseAction::Minimise;
}

}  // namespace gbx::host
