#pragma once
// Opens URLs with the system's default handler. Only http, https, mailto and tel
// URLs are opened; anything else is refused before the system is asked.
#include <expected>
#include <string>
#include <string_view>

namespace gbx::platform {

class Opener {
 public:
  virtual ~Opener() = default;
  virtual std::expected<void, std::string> open(std::string_view url) = 0;
};

}  // namespace gbx::platform
