/*
 * Scans the start arguments for one option or for links; both scans read left to right and end at
 * a null entry.
 */
#include "host/shell/launch_options.hpp"

#include <cstddef>

namespace gbx::host {

bool has_launch_option(std::span<const char* const> args, std::string_view option) {
  for (const char* arg : args) {
    if (arg == nullptr || std::string_view(arg) == "--") {
      return false;
    }
    if (std::string_view(arg) == option) {
      return true;
    }
  }
  return false;
}

bool has_launch_links(std::span<const char* const> args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == nullptr) {
      return false;
    }
    const std::string_view arg(args[i]);
    if (arg == "--") {
      // For "--background", "--" nothing follows the separator, so there are no links.
      return i + 1 < args.size() && args[i + 1] != nullptr;
    }
    if (!arg.starts_with("--")) {
      return true;
    }
  }
  return false;
}

}  // namespace gbx::host
