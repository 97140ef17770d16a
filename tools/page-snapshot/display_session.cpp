#include "page-snapshot/display_session.hpp"

#include <gtk/gtk.h>

#include <cstdlib>

namespace gbx::tools {
namespace {

// Large enough for every window size the tools and tests use.
constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1200;

}  // namespace

std::expected<std::unique_ptr<DisplaySession>, std::string> DisplaySession::open(DisplayChoice choice) {
  std::optional<XvfbServer> server;
  const char* present = std::getenv("DISPLAY");
  std::string display = present != nullptr ? present : "";
  if (choice == DisplayChoice::ownServer || display.empty()) {
    auto started = XvfbServer::start(kScreenWidth, kScreenHeight);
    if (!started) {
      return std::unexpected(started.error());
    }
    display = started->display();
    server.emplace(std::move(*started));
  }
  // The X11 backend is the one Xvfb serves; a Wayland session must not win.
  ::setenv("DISPLAY", display.c_str(), 1);
  ::setenv("GDK_BACKEND", "x11", 1);
  ::unsetenv("WAYLAND_DISPLAY");
  if (gtk_init_check(nullptr, nullptr) == FALSE) {
    return std::unexpected("cannot open the X display " + display);
  }
  return std::make_unique<DisplaySession>(Key{}, std::move(server), std::move(display));
}

}  // namespace gbx::tools
