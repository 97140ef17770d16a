#pragma once
// Watching a program's top-level windows from outside, as a window manager
// would: which are shown, their size, and asking one to close.
#include <X11/Xlib.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>

namespace gbx::test {

// The WM_STATE a window manager set on window (kNormalState, kIconicState...),
// or none when it has set none.
[[nodiscard]] std::optional<long> wmStateOf(Display* display, Window window);

class XWindows {
 public:
  explicit XWindows(const std::string& display);
  ~XWindows();
  XWindows(const XWindows&) = delete;
  XWindows& operator=(const XWindows&) = delete;

  // The largest shown (mapped) top-level window of process pid, waiting up to timeout.
  std::optional<Window> waitShown(int pid, std::chrono::milliseconds timeout);
  // Waits until window is hidden (unmapped) or gone.
  bool waitHidden(Window window, std::chrono::milliseconds timeout);
  [[nodiscard]] bool isShown(Window window);
  [[nodiscard]] std::pair<int, int> size(Window window);
  // The window's WM_STATE as a window manager set it (kNormalState, kIconicState...),
  // or -1 when it has none.
  [[nodiscard]] long wmState(Window window);
  // Waits until the window manager has minimised window (unmapped, WM_STATE iconic).
  bool waitIconic(Window window, std::chrono::milliseconds timeout);
  // Asks the window to close (WM_DELETE_WINDOW), as a close button does.
  void requestClose(Window window);
  // Asks the window to close, again each second, until it hides. A program
  // learns of the tray host from the session bus a moment after its window is
  // shown; a close request before that minimises the window, which does nothing
  // on a display without a window manager.
  bool closeUntilHidden(Window window, std::chrono::milliseconds timeout);
  // The largest shown top-level window of process pid now, if any.
  std::optional<Window> shownWindowOf(int pid);

 private:
  // Waits for the next event (any), up to deadline; false on time-out.
  bool nextEvent(std::chrono::steady_clock::time_point deadline);

  Display* display_ = nullptr;
};

}  // namespace gbx::test
