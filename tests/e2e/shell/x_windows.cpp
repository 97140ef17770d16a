/*
 * Finds, watches and closes a process's top-level windows on an X display. The waiting methods
 * share one pattern: test the current state, then let nextEvent sleep until the server sends
 * something or the deadline passes, and test again. Events serve only as wake-ups and their
 * content is dropped, so each answer comes from a fresh query. Since events are selected before
 * the state is tested, a change between test and sleep is still queued and not lost.
 */
#include "e2e/shell/x_windows.hpp"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <stdexcept>

namespace gbx::test {

XWindows::XWindows(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
  if (display_ == nullptr) {
    throw std::runtime_error("cannot open display " + display);
  }
  // A window may vanish between listing it and asking about it; that is not an error here.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  // Top-level windows are children of the root: their creation, showing and hiding arrive here.
  XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
  XFlush(display_);
}

XWindows::~XWindows() {
  XCloseDisplay(display_);
}

// Returns false when the time is up or poll fails, and true when the caller should test its
// condition again. True does not promise that an event was read.
bool XWindows::nextEvent(std::chrono::steady_clock::time_point deadline) {
  // Events that Xlib has already read from the socket would not wake poll, so its own queue is
  // checked first.
  if (XPending(display_) == 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd readable{ConnectionNumber(display_), POLLIN, 0};
    if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) <= 0) {
      return false;
    }
  }
  // The socket may also turn readable for data that is no event. XNextEvent would then block past
  // the deadline, hence the second check.
  if (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
  }
  return true;
}

std::optional<Window> XWindows::shownWindowOf(int pid) {
  const Atom pidAtom = XInternAtom(display_, "_NET_WM_PID", False);
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  // The largest one: a tray icon without a tray to sit in may show as a small window of its own.
  std::optional<Window> found;
  int foundArea = 0;
  if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count) == 0) {
    return found;
  }
  for (unsigned int i = 0; i < count; ++i) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // A window without the property also reports Success, but with null data. Xlib hands out
    // 32-bit items as longs, which is why the pid is read through unsigned long.
    if (XGetWindowProperty(display_, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                           &after, &data) == Success &&
        data != nullptr) {
      if (items == 1 && static_cast<int>(*reinterpret_cast<unsigned long*>(data)) == pid &&
          isShown(children[i])) {
        const auto [width, height] = size(children[i]);
        // A 24x24 icon (576) loses to a 1200x800 window (960000). On a tie the first one listed
        // stays, and a window that vanished meanwhile measures 0 and is never chosen.
        if (width * height > foundArea) {
          found = children[i];
          foundArea = width * height;
        }
      }
      XFree(data);
    }
  }
  if (children != nullptr) {
    XFree(children);
  }
  return found;
}

std::optional<Window> XWindows::waitShown(int pid, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (auto window = shownWindowOf(pid)) {
      return window;
    }
    if (!nextEvent(deadline)) {
      return std::nullopt;
    }
  }
}

// IsViewable requires the window and its ancestors to be mapped. For a destroyed window the query
// fails, so it counts as not shown, and waitHidden accepts it as hidden.
bool XWindows::isShown(Window window) {
  XWindowAttributes attributes{};
  return XGetWindowAttributes(display_, window, &attributes) != 0 && attributes.map_state == IsViewable;
}

bool XWindows::waitHidden(Window window, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (!isShown(window)) {
      return true;
    }
    if (!nextEvent(deadline)) {
      return false;
    }
  }
}

bool XWindows::closeUntilHidden(Window window, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The request is repeated after each second in which the window stays. The deadline is tested
  // only between rounds: with 2500 ms, requests go out at about 0, 1 and 2 seconds and the call
  // gives up at about 3.
  while (std::chrono::steady_clock::now() < deadline) {
    requestClose(window);
    if (waitHidden(window, std::chrono::seconds(1))) {
      return true;
    }
  }
  return false;
}

long XWindows::wmState(Window window) {
  const Atom wmStateAtom = XInternAtom(display_, "WM_STATE", False);
  Atom type = 0;
  int format = 0;
  unsigned long items = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  // -1 stands for a missing property and differs from the states a window manager sets (0, 1 and
  // 3).
  long state = -1;
  if (XGetWindowProperty(display_, window, wmStateAtom, 0, 2, False, wmStateAtom, &type, &format, &items,
                         &after, &data) == Success &&
      data != nullptr) {
    if (items >= 1) {
      state = reinterpret_cast<long*>(data)[0];
    }
    XFree(data);
  }
  return state;
}

bool XWindows::waitIconic(Window window, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Property changes of the window itself arrive as events once asked for.
  XSelectInput(display_, window, PropertyChangeMask | StructureNotifyMask);
  for (;;) {
    // Both conditions are needed: a window that was merely withdrawn is not shown either, but its
    // state is not iconic.
    if (!isShown(window) && wmState(window) == 3 /* IconicState */) {
      return true;
    }
    if (!nextEvent(deadline)) {
      return false;
    }
  }
}

std::pair<int, int> XWindows::size(Window window) {
  // The zeros remain when the window no longer exists, giving a size of 0 by 0.
  XWindowAttributes attributes{};
  XGetWindowAttributes(display_, window, &attributes);
  return {attributes.width, attributes.height};
}

// Asks the program to close the window, as a window manager does; the program decides what
// happens, so callers have to wait for the effect.
void XWindows::requestClose(Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display_, window, False, NoEventMask, &event);
  // XSendEvent only puts the message into Xlib's output buffer; the flush sends it now.
  XFlush(display_);
}

}  // namespace gbx::test
