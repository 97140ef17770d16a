#include "host/shell/close_policy.hpp"

namespace gbx::host {

bool should_hide_on_close(core::Guarded<bool>& hideToTrayOnClose) {
  auto value = hideToTrayOnClose.with([](bool& hide) { return hide; });
  return value.value_or(true);
}

}  // namespace gbx::host
