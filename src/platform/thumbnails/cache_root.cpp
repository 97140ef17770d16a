#include "platform/thumbnails/cache_root.hpp"

#include <glib.h>

#include <cstdlib>

namespace gbx::platform {

std::filesystem::path desktopThumbnailRoot() {
  // NOLINTNEXTLINE(concurrency-mt-unsafe): read once at start, before threads change the environment
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache != nullptr && cache[0] == '/') {
    return std::filesystem::path(cache) / "thumbnails";
  }
  // NOLINTNEXTLINE(concurrency-mt-unsafe): as above
  const char* home = std::getenv("HOME");
  const std::filesystem::path base = home != nullptr && home[0] == '/' ? home : g_get_home_dir();
  return base / ".cache" / "thumbnails";
}

}  // namespace gbx::platform
