/*
 * Picks the word at compile time; Linux, for one, gets "desktop_app".
 */
#include "ui/service/platform_source.hpp"

namespace gbx::ui {

std::string platformSource() {
#if defined(__APPLE__)
  return "mac_app";
#elif defined(_WIN32)
  return "win_app";
#else
  return "desktop_app";
#endif
}

}  // namespace gbx::ui
