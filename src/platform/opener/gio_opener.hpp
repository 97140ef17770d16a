#pragma once
// Opener backed by GIO: asks the desktop for the default handler of the URL's
// scheme and launches it.
#include "platform/opener/opener.hpp"

namespace gbx::platform {

class GioOpener final : public Opener {
 public:
  // Refuses URLs outside the openable schemes with "Not allowed to open URL <url>"
  // without asking the system; otherwise reports the system's error text.
  std::expected<void, std::string> open(std::string_view url) override;
  // Refuses a path that is not absolute or not an existing folder (after links)
  // with "Not a folder: <path>".
  std::expected<void, std::string> openFolder(const std::string& directory) override;
};

}  // namespace gbx::platform
