#pragma once
// Opens URLs with the system's default handler. Only http, https, mailto and tel
// URLs are opened; anything else is refused before the system is asked. Local
// folders are opened apart, and only when they are folders.
#include <expected>
#include <string>
#include <string_view>

namespace gbx::platform {

class Opener {
 public:
  virtual ~Opener() = default;
  virtual std::expected<void, std::string> open(std::string_view url) = 0;
  // Shows a local folder in the desktop's file manager. Anything but an existing
  // folder is refused, so no file is ever handed to a program that would run it.
  virtual std::expected<void, std::string> openFolder(const std::string& directory) = 0;
};

}  // namespace gbx::platform
