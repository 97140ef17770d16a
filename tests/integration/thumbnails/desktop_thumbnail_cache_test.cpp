/*
 * Runs the cache against a real temporary folder from both sides: entries planted with putEntry
 * must be accepted or refused by find, and what store and recordFailure write is read back from
 * the disk. Every test gets its own root, which does not exist until something is written below
 * it. The fixture's one key ties the parts together: its URI gives the entry's file name, and its
 * time and size must agree with the texts inside the PNG.
 */
#include "platform/thumbnails/desktop_thumbnail_cache.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "integration/codec/test_images.hpp"
#include "integration/thumbnails/cache_entries.hpp"
#include "platform/thumbnails/cache_names.hpp"
#include "support/temp_dir.hpp"

namespace gbx::platform {
namespace {

namespace fs = std::filesystem;
using test::contentOf;
using test::pictureWith;
using test::putEntry;

class DesktopThumbnailCacheTest : public testing::Test {
 protected:
  DesktopThumbnailCacheTest() { test::vipsRuntime(); }

  test::TempDir dir;
  // Built from dir and used by cache, so the order of these members matters. The folder itself is
  // not created here, which leaves its creation and its mode to the code under test.
  fs::path root = dir / "cache" / "thumbnails";
  DesktopThumbnailCache cache{root, "glimmerbox-test"};
  // The stamp is a modification time in seconds and a size; the cases below spell the same values
  // as the texts 1700000000 and 4242.
  CacheKey key{"file:///home/ada/Desktop/Screenshot%201.png", {1'700'000'000, 4'242}};
};

TEST_F(DesktopThumbnailCacheTest, TheFolderIsTheSmallestThatCoversTheSide) {
  EXPECT_EQ(DesktopThumbnailCache::folderFor(100).name, "normal");
  EXPECT_EQ(DesktopThumbnailCache::folderFor(256).name, "large");
  // 336 is more than the 256 of large, so the next folder up, with 512, is chosen. A side beyond
  // the largest folder, such as 5000, still gets xx-large.
  EXPECT_EQ(DesktopThumbnailCache::folderFor(336).name, "x-large");
  EXPECT_EQ(DesktopThumbnailCache::folderFor(1024).name, "xx-large");
  EXPECT_EQ(DesktopThumbnailCache::folderFor(5000).name, "xx-large");
}

TEST_F(DesktopThumbnailCacheTest, AValidEntryIsFoundInTheSmallestFolderLargeEnough) {
  const std::string small = pictureWith(DesktopThumbnailCache::keysFor(key), 256, 144);
  putEntry(root, "large", key, small);
  EXPECT_FALSE(cache.find(key, 336).has_value()) << "256 pixels do not cover 336";
  EXPECT_EQ(cache.find(key, 200), small);

  // The colours differ so that the bytes tell which folder answered. With 256 and 1024 present,
  // 336 is served from 1024; once a 512 entry exists, that one is nearer and wins.
  const std::string huge = pictureWith(DesktopThumbnailCache::keysFor(key), 1024, 576, {0, 0, 200, 255});
  putEntry(root, "xx-large", key, huge);
  EXPECT_EQ(cache.find(key, 336), huge);
  const std::string large = pictureWith(DesktopThumbnailCache::keysFor(key), 512, 288, {0, 200, 0, 255});
  putEntry(root, "x-large", key, large);
  EXPECT_EQ(cache.find(key, 336), large);
}

TEST_F(DesktopThumbnailCacheTest, AnEntryThatDoesNotDescribeTheFileAsItIsNowIsRefused) {
  struct Case {
    const char* what;
    std::vector<PngText> texts;
    bool valid;
  };
  const std::string uri = key.uri;
  // The URI and the time are required and must match exactly, down to the whole second. The size
  // may be absent, but when it is given it must match too.
  const Case cases[] = {
      {"all keys", {{"Thumb::URI", uri}, {"Thumb::MTime", "1700000000"}, {"Thumb::Size", "4242"}}, true},
      {"no size key", {{"Thumb::URI", uri}, {"Thumb::MTime", "1700000000"}}, true},
      {"older time", {{"Thumb::URI", uri}, {"Thumb::MTime", "1699999999"}}, false},
      {"newer time", {{"Thumb::URI", uri}, {"Thumb::MTime", "1700000001"}}, false},
      {"fractional time", {{"Thumb::URI", uri}, {"Thumb::MTime", "1700000000.5"}}, false},
      {"time not a number", {{"Thumb::URI", uri}, {"Thumb::MTime", "yesterday"}}, false},
      {"no time", {{"Thumb::URI", uri}}, false},
      {"another file", {{"Thumb::URI", uri + "x"}, {"Thumb::MTime", "1700000000"}}, false},
      {"no URI", {{"Thumb::MTime", "1700000000"}}, false},
      {"other size", {{"Thumb::URI", uri}, {"Thumb::MTime", "1700000000"}, {"Thumb::Size", "4243"}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The default picture is 512 wide and so covers 336, which leaves the texts alone to decide.
    // Each case overwrites the entry of the one before.
    putEntry(root, "x-large", key, pictureWith(c.texts));
    EXPECT_EQ(cache.find(key, 336).has_value(), c.valid);
  }
  putEntry(root, "x-large", key, "not a PNG at all");
  EXPECT_FALSE(cache.find(key, 336).has_value());
  // The file has to go first, since a folder cannot be created under a name that a file holds.
  fs::remove(test::entryPath(root, "x-large", key.uri));
  fs::create_directory(test::entryPath(root, "x-large", key.uri));  // not a file either
  EXPECT_FALSE(cache.find(key, 336).has_value());
}

TEST_F(DesktopThumbnailCacheTest, AStoredEntryIsAPrivateFileInPrivateFoldersRenamedIntoPlace) {
  const std::string png = pictureWith(DesktopThumbnailCache::keysFor(key));
  ASSERT_TRUE(cache.store(key, DesktopThumbnailCache::folderFor(336), png).has_value());

  const fs::path entry = root / "x-large" / cacheEntryName(key.uri);
  EXPECT_EQ(contentOf(entry), png);
  EXPECT_EQ(test::modeOf(entry), 0600U);
  EXPECT_EQ(test::modeOf(root), 0700U);
  EXPECT_EQ(test::modeOf(root / "x-large"), 0700U);
  // The entry is the sole name in the folder, so no temporary file stays behind after the rename.
  EXPECT_EQ(test::namesIn(root / "x-large"), std::vector<std::string>{cacheEntryName(key.uri)});
  EXPECT_EQ(cache.find(key, 336), png);

  // Replaced by a rename, never rewritten in place: a reader holding the old
  // entry (here, a second link to it) still sees it whole.
  fs::create_hard_link(entry, dir / "held.png");
  // Another colour gives other bytes, without which the old and the new content could not be told
  // apart.
  const std::string newer = pictureWith(DesktopThumbnailCache::keysFor(key), 512, 288, {9, 9, 9, 255});
  ASSERT_TRUE(cache.store(key, DesktopThumbnailCache::folderFor(336), newer).has_value());
  EXPECT_EQ(contentOf(entry), newer);
  // Both links name one inode, so a write in place would have changed this content as well.
  EXPECT_EQ(contentOf(dir / "held.png"), png);
  EXPECT_EQ(test::namesIn(root / "x-large"), std::vector<std::string>{cacheEntryName(key.uri)});
}

TEST_F(DesktopThumbnailCacheTest, AFailureIsRecordedForTheFileAsItIsNow) {
  ASSERT_TRUE(cache.recordFailure(key).has_value());
  const fs::path record = root / "fail" / "glimmerbox-test" / cacheEntryName(key.uri);
  EXPECT_EQ(test::modeOf(record), 0600U);
  EXPECT_EQ(test::modeOf(root / "fail"), 0700U);
  EXPECT_EQ(test::modeOf(root / "fail" / "glimmerbox-test"), 0700U);
  const auto summary = readPngSummary(contentOf(record));
  ASSERT_TRUE(summary.has_value());
  EXPECT_EQ(summary->texts.at("Thumb::URI"), key.uri);
  EXPECT_EQ(summary->texts.at("Thumb::MTime"), "1700000000");

  EXPECT_TRUE(cache.failedBefore(key));
  // Any picture would cover a side of 1, so an empty result means the failure record was not taken
  // for an entry.
  EXPECT_FALSE(cache.find(key, 1).has_value()) << "a failure is no picture";
  // A change of the time or of the size alone is enough to make the record void, so each is tried
  // from a fresh copy of the key.
  CacheKey changed = key;
  changed.stamp.modifiedSeconds += 1;
  EXPECT_FALSE(cache.failedBefore(changed));
  changed = key;
  changed.stamp.size += 1;
  EXPECT_FALSE(cache.failedBefore(changed));
}

TEST_F(DesktopThumbnailCacheTest, ACacheThatCannotBeWrittenSaysWhy) {
  fs::create_directories(root.parent_path());
  // With a regular file at root no folder can be made below it. Unlike removed write permission,
  // this also stops a test run as the superuser.
  test::writeFile(root, "a file where the folder should be");
  const auto stored = cache.store(key, DesktopThumbnailCache::folderFor(336), "png");
  ASSERT_FALSE(stored.has_value());
  EXPECT_NE(stored.error().find(root.string()), std::string::npos) << stored.error();
  EXPECT_FALSE(cache.recordFailure(key).has_value());
}

}  // namespace
}  // namespace gbx::platform
