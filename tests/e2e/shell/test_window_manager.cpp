/*
 * Runs a small window manager on its own X connection and thread. The constructor claims the root
 * window's redirect, so other clients' map and configure requests arrive here as events, and then
 * starts run, which passes them to handle until the destructor writes to the wake pipe. Each
 * window's state lives in its WM_STATE property, while iconifying_ tells this manager's own unmaps
 * from a program's. Between thread start and join, the connection and that set belong to the
 * thread.
 */
#include "e2e/shell/test_window_manager.hpp"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <stdexcept>

#include "e2e/shell/x_windows.hpp"

namespace gbx::test {
namespace {

// Xlib error handlers are plain functions without a context argument, so the outcome comes back
// through this variable.
bool redirectRefused = false;

int noteRedirectRefused(Display* /*display*/, XErrorEvent* error) {
  if (error->error_code == BadAccess) {
    redirectRefused = true;
  }
  return 0;
}

// Windows may vanish at any moment; a request about one that is gone is not an error here.
int ignoreErrors(Display* /*display*/, XErrorEvent* /*error*/) {
  return 0;
}

}  // namespace

TestWindowManager::TestWindowManager(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
  if (display_ == nullptr) {
    throw std::runtime_error("window manager: cannot open display " + display);
  }
  redirectRefused = false;
  XSetErrorHandler(noteRedirectRefused);
  XSelectInput(display_, DefaultRootWindow(display_), SubstructureRedirectMask | SubstructureNotifyMask);
  // XSelectInput merely queues the request. The round trip makes a BadAccess, sent when another
  // client holds the redirect, arrive while noteRedirectRefused is still installed.
  XSync(display_, False);
  // The handler applies to the whole process, not to this connection; Xlib's default one would
  // exit on an error.
  XSetErrorHandler(ignoreErrors);
  if (redirectRefused) {
    XCloseDisplay(display_);
    throw std::runtime_error("window manager: another one runs on " + display);
  }
  if (pipe2(wake_, O_CLOEXEC) != 0) {
    XCloseDisplay(display_);
    throw std::runtime_error("window manager: pipe failed");
  }
  // Started last: run needs the connection and the pipe, and a throw above then leaves no thread
  // to join.
  thread_ = std::thread([this] { run(); });
}

TestWindowManager::~TestWindowManager() {
  const char stop = 's';
  (void)write(wake_[1], &stop, 1);
  // Joined before anything is closed, as run may still be using the connection and the pipe.
  thread_.join();
  XCloseDisplay(display_);
  close(wake_[0]);
  close(wake_[1]);
}

void TestWindowManager::run() {
  for (;;) {
    // Xlib may already hold events in its own queue, where poll on the socket cannot see them, so
    // the queue is emptied before sleeping.
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      handle(event);
    }
    XFlush(display_);
    std::array<pollfd, 2> fds{{{ConnectionNumber(display_), POLLIN, 0}, {wake_[0], POLLIN, 0}}};
    if (poll(fds.data(), fds.size(), -1) < 0 || (fds[1].revents & POLLIN) != 0) {
      return;
    }
  }
}

void TestWindowManager::setState(Window window, long state) {
  const Atom wmState = XInternAtom(display_, "WM_STATE", False);
  // Format 32 data is passed to Xlib as C longs, even where a long has 64 bits. The second item is
  // the icon window: none.
  const std::array<long, 2> data{state, None};
  XChangeProperty(display_, window, wmState, wmState, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(data.data()), 2);
}

void TestWindowManager::handle(XEvent& event) {
  switch (event.type) {
    case MapRequest: {
      const Window window = event.xmaprequest.window;
      // A window that asks to start minimised stays unmapped (ICCCM initial_state).
      XWMHints* hints = XGetWMHints(display_, window);
      const bool iconic =
          hints != nullptr && (hints->flags & StateHint) != 0 && hints->initial_state == IconicState;
      if (hints != nullptr) {
        XFree(hints);
      }
      // Without a stored state the window counts as withdrawn. A new window with the iconic hint
      // thus goes from 0 to 3 and stays unmapped; its next map request finds 3 and, despite the
      // hint, sets 1 and maps it.
      const long current = wmStateOf(display_, window).value_or(kWithdrawnState);
      // A first map may start minimised; a map of a minimised window restores it.
      if (iconic && current == kWithdrawnState) {
        setState(window, kIconicState);
      } else {
        setState(window, kNormalState);
        XMapWindow(display_, window);
      }
      break;
    }
    case ConfigureRequest: {
      const XConfigureRequestEvent& request = event.xconfigurerequest;
      XWindowChanges changes{};
      changes.x = request.x;
      changes.y = request.y;
      changes.width = request.width;
      changes.height = request.height;
      changes.border_width = request.border_width;
      changes.sibling = request.above;
      changes.stack_mode = request.detail;
      // value_mask limits the change to the fields the client asked for: a pure move leaves the
      // size alone, although all fields were copied.
      XConfigureWindow(display_, request.window, static_cast<unsigned int>(request.value_mask), &changes);
      break;
    }
    case ClientMessage: {
      const XClientMessageEvent& message = event.xclient;
      if (message.message_type == XInternAtom(display_, "WM_CHANGE_STATE", False) &&
          message.data.l[0] == IconicState) {
        // Recorded for the UnmapNotify that the unmap below causes; without the entry that event
        // would pass for a withdrawal and overwrite state 3 with 0.
        iconifying_.insert(message.window);
        setState(message.window, kIconicState);
        XUnmapWindow(display_, message.window);
      }
      break;
    }
    case UnmapNotify: {
      const XUnmapEvent& unmap = event.xunmap;
      if (!unmap.send_event && iconifying_.erase(unmap.window) > 0) {
        break;  // this manager's own unmap, to minimise the window
      }
      // A minimised window is already unmapped, so withdrawing it causes no real UnmapNotify; the
      // synthetic one that ICCCM has programs send is the sign of it.
      if (unmap.event == DefaultRootWindow(display_) || unmap.send_event) {
        setState(unmap.window, kWithdrawnState);  // the program hid (withdrew) its window
      }
      break;
    }
    default:
      break;
  }
}

}  // namespace gbx::test
