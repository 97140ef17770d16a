/*
 * Takes files on a temporary Desktop through the thumbnailer to a finished PNG, with real disk
 * access, worker threads and cache folders. CountingFiles sits between the thumbnailer and the
 * disk, so its counter shows whether an answer came from the cache or from reading the file.
 * Modification times are set explicitly, because cached entries and failure records are matched
 * against them. The cache folder is redirected through the environment before the root is looked
 * up, and the tests then inspect or plant entries below that root.
 */
#include "platform/thumbnails/desktop_thumbnailer.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "core/virtual_loop.hpp"
#include "core/worker_pool.hpp"
#include "integration/codec/await_task.hpp"
#include "integration/codec/test_images.hpp"
#include "integration/thumbnails/cache_entries.hpp"
#include "platform/codec/png_text.hpp"
#include "platform/files/disk_file_access.hpp"
#include "platform/thumbnails/cache_names.hpp"
#include "platform/thumbnails/cache_root.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace gbx::platform {
namespace {

namespace fs = std::filesystem;
using test::contentOf;
using test::pictureWith;

// The longer side, 336, lies between 256 and 512, so the entries of these tests belong in x-large.
constexpr ThumbnailBox kQueueBox{336, 236};
constexpr std::int64_t kSaved = 1'700'000'000;

// Sets the access and the modification time, both without a fraction of a second. A failed ASSERT
// leaves this helper but not the test that called it.
void setModified(const fs::path& path, std::int64_t seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// The file facility, counting the files it reads whole.
class CountingFiles final : public FileAccess {
 public:
  // Keeps a reference, so the wrapped facility must outlive this object; the fixture declares disk
  // before files for that reason.
  explicit CountingFiles(FileAccess& inner) : inner_(inner) {}
  // Asking for a stamp or a name does not count, so a cache hit that first checks the file's stamp
  // still shows as zero reads.
  int reads = 0;
  core::Task<std::expected<std::string, std::string>> readFile(std::string path) override {
    ++reads;
    co_return co_await inner_.readFile(std::move(path));
  }
  core::Task<std::expected<StampedBytes, std::string>> readStamped(std::string path) override {
    ++reads;
    co_return co_await inner_.readStamped(std::move(path));
  }
  core::Task<std::expected<FileStamp, std::string>> stampOf(std::string path) override {
    co_return co_await inner_.stampOf(std::move(path));
  }
  [[nodiscard]] std::expected<std::string, std::string> fileName(const std::string& path) const override {
    return inner_.fileName(path);
  }

 private:
  FileAccess& inner_;
};

class DesktopThumbnailerTest : public testing::Test {
 protected:
  DesktopThumbnailerTest() {
    test::vipsRuntime();
    // The members are built before this body runs, so the path scope was made from a Desktop
    // folder that did not exist yet.
    fs::create_directories(desktop);
  }

  // A file on the Desktop, saved at kSaved; gives its path.
  std::string save(const std::string& name, const std::string& bytes, std::int64_t modified = kSaved) {
    const fs::path path = test::writeFile(desktop / name, bytes);
    // Must follow the write, which would set the time to now.
    setModified(path, modified);
    return path.string();
  }

  std::expected<Thumbnail, std::string> thumbnail(const std::string& path) {
    // Runs the task on the fixture's loop until it is done, so tests can treat a thumbnail as a
    // plain call.
    return test::awaitOn(loop, thumbnailer.thumbnail(path, kQueueBox));
  }

  // Takes the time from kSaved and not from the disk, so the key fits only a file saved with the
  // default time. The size is the current one.
  CacheKey keyOf(const std::string& path) { return {*fileUriOf(path), {kSaved, fs::file_size(path)}}; }

  // The order of the members is also the order of construction: the environment is set before root
  // is read from it. Destruction runs backwards, so the thumbnailer goes before the files, pool
  // and loop it was given.
  test::TempDir home;
  fs::path desktop = home / "Desktop";
  // Nothing here reaches the user's own cache.
  test::ScopedEnv cacheHome{"XDG_CACHE_HOME", (home / "cache").c_str()};
  fs::path root = desktopThumbnailRoot();
  core::VirtualLoop loop;
  core::WorkerPool pool{2};
  DiskFileAccess disk{PathScope({desktop}), pool, loop};
  CountingFiles files{disk};
  DesktopThumbnailer thumbnailer{loop,
                                 pool,
                                 test::vipsRuntime(),
                                 files,
                                 DesktopThumbnailCache(root, "glimmerbox-test"),
                                 "Glimmerbox Test 1.0"};
};

TEST_F(DesktopThumbnailerTest, AMadeThumbnailIsKeptInTheDesktopCacheAsTheStandardSays) {
  const std::string path = save("Screenshot 1.png", test::pngBytes(test::screenshotLike(1600, 900)));
  // Stops the test before anything is written if the redirection did not take effect.
  ASSERT_EQ(root, home / "cache" / "thumbnails");

  const auto made = thumbnail(path);
  ASSERT_TRUE(made.has_value()) << made.error();
  EXPECT_TRUE(made->cached);
  EXPECT_EQ(made->image.type, "image/png");
  const fs::path entry = root / "x-large" / cacheEntryName(*fileUriOf(path));
  EXPECT_EQ(contentOf(entry), made->image.bytes);
  EXPECT_EQ(test::modeOf(entry), 0600U);
  EXPECT_EQ(test::modeOf(root), 0700U);
  EXPECT_EQ(test::modeOf(root / "x-large"), 0700U);

  const vips::VImage picture = test::decoded(made->image.bytes);
  // 1600 x 900 is scaled to the folder's 512 and not to the box of 336: 900 * 512 / 1600 = 288.
  // The fourth band is alpha.
  EXPECT_EQ(picture.width(), 512);
  EXPECT_EQ(picture.height(), 288);
  EXPECT_EQ(picture.bands(), 4);
  const auto summary = readPngSummary(made->image.bytes);
  ASSERT_TRUE(summary.has_value());
  // Compared as a whole map, so an extra text fails as well as a missing one. Width and height are
  // those of the source picture, not of the thumbnail.
  const std::map<std::string, std::string> expected = {
      {"Thumb::URI", "file://" + (desktop / "Screenshot%201.png").string()},
      {"Thumb::MTime", "1700000000"},
      {"Thumb::Size", std::to_string(fs::file_size(path))},
      {"Thumb::Mimetype", "image/png"},
      {"Thumb::Image::Width", "1600"},
      {"Thumb::Image::Height", "900"},
      {"Software", "Glimmerbox Test 1.0"},
  };
  EXPECT_EQ(summary->texts, expected);

  // The next ask, by this run or the next, reads the cache, not the file.
  EXPECT_EQ(files.reads, 1);
  const auto again = thumbnail(path);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->image.bytes, made->image.bytes);
  EXPECT_EQ(files.reads, 1);
}

TEST_F(DesktopThumbnailerTest, AValidEntryOfAnotherProgramIsUsedWithoutReadingTheFile) {
  // The file is no picture at all: decoding it would fail.
  const std::string path = save("Screenshot 2.png", "not a picture");
  // Carries the texts for the file's present URI, time and size, and its 512 pixels cover the box,
  // so nothing speaks against using it.
  const std::string theirs = pictureWith(DesktopThumbnailCache::keysFor(keyOf(path)));
  test::putEntry(root, "x-large", keyOf(path), theirs);

  const auto found = thumbnail(path);
  ASSERT_TRUE(found.has_value()) << found.error();
  EXPECT_EQ(found->image.bytes, theirs);
  EXPECT_TRUE(found->cached);
  EXPECT_EQ(files.reads, 0);
  // A failed attempt to decode would have left a record here.
  EXPECT_FALSE(fs::exists(root / "fail"));
}

TEST_F(DesktopThumbnailerTest, AStaleEntryIsRefusedAndMadeAgain) {
  const std::string path = save("Screenshot 3.png", test::pngBytes(test::screenshotLike(800, 600)));
  struct Case {
    const char* what;
    CacheKey key;
  };
  // The first entry tells of a file saved 60 seconds earlier, the second of a different URI; all
  // else matches.
  const Case cases[] = {
      {"saved since", {keyOf(path).uri, {kSaved - 60, fs::file_size(path)}}},
      {"another file's", {keyOf(path).uri + "x", keyOf(path).stamp}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string stale = pictureWith(DesktopThumbnailCache::keysFor(c.key));
    // Stored under the file's own entry name whatever its texts say, so the lookup does find it
    // and has to refuse it by its content. In the second round it also replaces the good entry
    // made in the first.
    test::putEntry(root, "x-large", keyOf(path), stale);
    // The counter runs on across the cases, so each one checks its own increase.
    const int readsBefore = files.reads;

    const auto made = thumbnail(path);
    ASSERT_TRUE(made.has_value()) << made.error();
    EXPECT_NE(made->image.bytes, stale);
    EXPECT_EQ(files.reads, readsBefore + 1);
    // Read from the disk and not from the answer, to show that the stale entry itself was
    // replaced.
    const auto summary = readPngSummary(contentOf(test::entryPath(root, "x-large", keyOf(path).uri)));
    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ(summary->texts.at("Thumb::MTime"), "1700000000");
    EXPECT_EQ(summary->texts.at("Thumb::URI"), keyOf(path).uri);
  }
}

TEST_F(DesktopThumbnailerTest, AFileThatCannotBeDecodedIsRecordedAndNotDecodedAgainUntilItChanges) {
  // Starts with the PNG signature but has no valid content after it, so it looks like a picture
  // until it is decoded.
  const std::string path = save("Screenshot 4.png", "\x89PNG\r\n\x1a\n broken");
  const auto first = thumbnail(path);
  ASSERT_FALSE(first.has_value());
  EXPECT_TRUE(fs::exists(root / "fail" / "glimmerbox-test" / cacheEntryName(keyOf(path).uri)));
  EXPECT_EQ(files.reads, 1);

  EXPECT_FALSE(thumbnail(path).has_value());
  EXPECT_EQ(files.reads, 1) << "the unchanged file is not read again";

  // Both the time, five seconds later, and the size change, so the record no longer describes the
  // file and one more read is expected.
  save("Screenshot 4.png", test::pngBytes(test::screenshotLike(640, 400)), kSaved + 5);
  const auto fixed = thumbnail(path);
  ASSERT_TRUE(fixed.has_value()) << fixed.error();
  EXPECT_EQ(files.reads, 2);
  EXPECT_EQ(test::decoded(fixed->image.bytes).width(), 512);
}

TEST_F(DesktopThumbnailerTest, OnlyFilesTheFileFacilityAllowsAreLookedUp) {
  const std::string outside = test::writeFile(home / "secret.png", "secret").string();
  setModified(outside, kSaved);
  // A valid entry is waiting for the forbidden file. Were the cache asked before the path is
  // checked, the thumbnail would be handed out.
  test::putEntry(root, "x-large", keyOf(outside),
                 pictureWith(DesktopThumbnailCache::keysFor(keyOf(outside))));

  const auto refused = thumbnail(outside);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "path not allowed: " + outside);

  const std::string missing = (desktop / "gone.png").string();
  EXPECT_FALSE(thumbnail(missing).has_value());
  // Neither the forbidden nor the missing file may get as far as being read.
  EXPECT_EQ(files.reads, 0);
}

TEST_F(DesktopThumbnailerTest, WithoutAWritableCacheThePictureIsStillMade) {
  fs::create_directories(root.parent_path());
  test::writeFile(root, "a file where the cache folder should be");
  const std::string path = save("Screenshot 5.png", test::pngBytes(test::screenshotLike(900, 500)));
  const auto made = thumbnail(path);
  ASSERT_TRUE(made.has_value()) << made.error();
  // The failed store shows only in this flag; the picture still has the size it would have in the
  // cache, 512 wide.
  EXPECT_FALSE(made->cached);
  EXPECT_EQ(test::decoded(made->image.bytes).width(), 512);
}

TEST_F(DesktopThumbnailerTest, PicturesAreUprightAndNeverEnlarged) {
  // Stored sideways (orientation 6) at 120 x 60: upright it is 60 x 120.
  const vips::VImage stored =
      test::solid(120, 60, {220, 20, 20}).insert(test::solid(60, 60, {20, 20, 220}), 60, 0);
  const std::string path = save("Screenshot 6.jpg", test::jpegBytes(stored, 6));
  const auto made = thumbnail(path);
  ASSERT_TRUE(made.has_value()) << made.error();
  const vips::VImage picture = test::decoded(made->image.bytes);
  // Both sides are below 512, so the picture keeps its size and is only turned.
  EXPECT_EQ(picture.width(), 60);
  EXPECT_EQ(picture.height(), 120);
  const auto summary = readPngSummary(made->image.bytes);
  // The recorded width is that of the upright picture, 60, not the 120 of the stored one.
  EXPECT_EQ(summary->texts.at("Thumb::Image::Width"), "60");
  EXPECT_EQ(summary->texts.at("Thumb::Mimetype"), "image/jpeg");
  // Turned clockwise: the red half is on top.
  EXPECT_GT(test::pixelAt(picture, 30, 20)[0], 150);
  // The lower half is blue, so its red value is low. The limits of 150 and 100 leave room for what
  // JPEG compression changes.
  EXPECT_LT(test::pixelAt(picture, 30, 100)[0], 100);
}

}  // namespace
}  // namespace gbx::platform
