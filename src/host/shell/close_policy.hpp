#pragma once
// Whether a close request on the main window hides it to the tray instead of
// closing it.
#include "core/guarded.hpp"

namespace gbx::host {

// Reads the flag once under its lock. A broken lock counts as true: a close
// request must never be lost to a poisoned flag, and hiding loses nothing.
[[nodiscard]] bool should_hide_on_close(core::Guarded<bool>& hideToTrayOnClose);

}  // namespace gbx::host
