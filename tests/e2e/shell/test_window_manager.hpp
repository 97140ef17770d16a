#pragma once
// The least of a window manager for a test display: it maps and places windows
// as they ask, and minimises (iconifies) a window that asks for it the way
// ICCCM window managers do: the window is unmapped and its WM_STATE becomes
// IconicState; mapping it again restores it. Without one, a request to minimise
// a window does nothing at all on a bare X server.
#include <X11/Xlib.h>

#include <set>
#include <string>
#include <thread>

namespace gbx::test {

class TestWindowManager {
 public:
  // Takes the window manager's role on display (throws when another has it).
  explicit TestWindowManager(const std::string& display);
  ~TestWindowManager();
  TestWindowManager(const TestWindowManager&) = delete;
  TestWindowManager& operator=(const TestWindowManager&) = delete;

 private:
  void run();
  void handle(XEvent& event);
  void setState(Window window, long state);

  Display* display_ = nullptr;
  int wake_[2] = {-1, -1};
  // Windows this manager unmapped to minimise them; their UnmapNotify is its own.
  std::set<Window> iconifying_;
  std::thread thread_;
};

// WM_STATE's values (ICCCM 4.1.3.1).
inline constexpr long kWithdrawnState = 0;
inline constexpr long kNormalState = 1;
inline constexpr long kIconicState = 3;

}  // namespace gbx::test
