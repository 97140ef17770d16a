#pragma once
// A private X server (Xvfb) for tools and tests that show the page without a
// desktop. Xvfb picks a free display number itself (-displayfd) and listens on
// its local socket only; the server is stopped when the object goes.
#include <sys/types.h>

#include <expected>
#include <string>

namespace gbx::tools {

class XvfbServer {
 public:
  // Starts Xvfb with one screen of width x height pixels and waits until it
  // accepts connections. Fails with a clear text when Xvfb is missing or dies.
  static std::expected<XvfbServer, std::string> start(int width, int height);

  XvfbServer(XvfbServer&& other) noexcept;
  XvfbServer& operator=(XvfbServer&& other) noexcept;
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;
  ~XvfbServer();

  // The display name to put into DISPLAY, such as ":93".
  [[nodiscard]] const std::string& display() const { return display_; }

 private:
  XvfbServer(pid_t pid, std::string display) : pid_(pid), display_(std::move(display)) {}
  void stop() noexcept;

  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace gbx::tools
