#pragma once
// Opens GTK on an X display for tools and tests that show the page: on a private
// Xvfb server, or on the caller's display when one is set and allowed.
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "page-snapshot/xvfb_server.hpp"

namespace gbx::tools {

enum class DisplayChoice {
  ownServer,       // always a private Xvfb server (tests: same screen everywhere)
  reuseIfPresent,  // the caller's DISPLAY when set, else a private server
};

class DisplaySession {
 public:
  // Points GTK at the chosen display and initialises it. GTK can be opened once
  // per process, so a process holds at most one session.
  static std::expected<std::unique_ptr<DisplaySession>, std::string> open(DisplayChoice choice);

  [[nodiscard]] const std::string& display() const { return display_; }
  [[nodiscard]] bool ownsServer() const { return server_.has_value(); }

 private:
  struct Key {};

 public:
  DisplaySession(Key /*only open() builds one*/, std::optional<XvfbServer> server, std::string display)
      : server_(std::move(server)), display_(std::move(display)) {}

 private:
  std::optional<XvfbServer> server_;
  std::string display_;
};

}  // namespace gbx::tools
