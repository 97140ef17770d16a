#include "platform/thumbnails/cache_root.hpp"

#include <gtest/gtest.h>

#include "support/scoped_env.hpp"

namespace gbx::platform {
namespace {

TEST(CacheRoot, TheCacheLivesInTheUsersCacheFolder) {
  const test::ScopedEnv home("HOME", "/home/ada");
  const test::ScopedEnv cache("XDG_CACHE_HOME", "/var/cache/ada");
  EXPECT_EQ(desktopThumbnailRoot(), "/var/cache/ada/thumbnails");

  // Unset, empty or relative: the default below the home folder.
  for (const char* ignored : {static_cast<const char*>(nullptr), "", "relative/cache"}) {
    cache.set(ignored);
    EXPECT_EQ(desktopThumbnailRoot(), "/home/ada/.cache/thumbnails") << (ignored ? ignored : "unset");
  }
}

}  // namespace
}  // namespace gbx::platform
