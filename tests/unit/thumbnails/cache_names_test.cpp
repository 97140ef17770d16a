/*
 * Checks the two steps from an image's path to its thumbnail's file name: fileUriOf turns the path
 * into a file URI, and cacheEntryName hashes that URI.
 */
#include "platform/thumbnails/cache_names.hpp"

#include <gtest/gtest.h>

namespace gbx::platform {
namespace {

TEST(CacheNames, AFileIsNamedByItsPercentEncodedAbsolutePath) {
  // Escaping works on UTF-8 bytes, so the two bytes C3 9C become %C3%9C. A literal # or % is
  // escaped too, while slashes stay.
  const std::pair<const char*, const char*> cases[] = {
      {"/home/jens/photos/me.png", "file:///home/jens/photos/me.png"},
      {"/home/ada/Desktop/Screenshot 2024-05-01 at 10.00.00.png",
       "file:///home/ada/Desktop/Screenshot%202024-05-01%20at%2010.00.00.png"},
      {"/home/ada/Bilder/Screenshots/Bildschirmfoto \xC3\x9C.png",
       "file:///home/ada/Bilder/Screenshots/Bildschirmfoto%20%C3%9C.png"},
      {"/home/ada/Desktop/shot #1 100%.png", "file:///home/ada/Desktop/shot%20%231%20100%25.png"},
      // The same file however the path is spelled.
      {"/home/ada//Desktop/./old/../shot.png", "file:///home/ada/Desktop/shot.png"},
  };
  for (const auto& [path, uri] : cases) {
    EXPECT_EQ(fileUriOf(path), uri) << path;
  }
  // A relative or empty path has no absolute form to name, so no URI is made.
  EXPECT_FALSE(fileUriOf("Desktop/shot.png").has_value());
  EXPECT_FALSE(fileUriOf("").has_value());
}

TEST(CacheNames, AnEntryIsNamedByTheMd5OfTheUri) {
  // The example of the thumbnail standard itself.
  EXPECT_EQ(cacheEntryName("file:///home/jens/photos/me.png"), "c6ee772d9e49320e97ec29a7eb5b1697.png");
  // 32 hex digits and the four characters of ".png" make 36.
  EXPECT_EQ(cacheEntryName("file:///tmp/a%20b.png").size(), 36U);
  // The hash covers the URI's exact text, so an unescaped space leads to a different entry.
  EXPECT_NE(cacheEntryName("file:///tmp/a%20b.png"), cacheEntryName("file:///tmp/a b.png"));
}

}  // namespace
}  // namespace gbx::platform
