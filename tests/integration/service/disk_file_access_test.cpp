/*
 * Checks DiskFileAccess against real files in a temporary home where two folders may be read:
 * Desktop, and Screenshots below Pictures. A path is judged twice, first by its normalised text,
 * at once, and then by where its symbolic links really lead, which needs the disk. Reads and
 * stamps are coroutines that hand disk work to a pool of one thread and come back through a
 * virtual loop, so most tests drive them with runTask. Failures come back as text, and the tests
 * compare that text whole, path included.
 */
#include "platform/files/disk_file_access.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "core/virtual_loop.hpp"
#include "support/temp_dir.hpp"
#include "unit/service/run_task.hpp"

namespace gbx::platform {
namespace {

namespace fs = std::filesystem;
using test::runTask;

// Creates the missing parent folders first, so a test can name a nested path such as
// Desktop/deep/er/shot.png without preparing it.
void writeFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  // The stream is a temporary: it is flushed and closed at the end of this statement, so the bytes
  // are in the file before a test reads it. Binary mode keeps them as given.
  std::ofstream(path, std::ios::binary) << bytes;
}

// The order of the members matters: the folders are built from home, and files takes the folders,
// the pool and the loop, so it is declared last and destroyed first.
class DiskFileAccessTest : public ::testing::Test {
 protected:
  DiskFileAccessTest() {
    fs::create_directories(desktop);
    fs::create_directories(pictures / "Screenshots");
  }

  std::expected<std::string, std::string> read(const std::string& path) {
    return runTask(loop, files.readFile(path));
  }

  test::TempDir home;
  fs::path desktop = home / "Desktop";
  fs::path pictures = home / "Pictures";
  core::VirtualLoop loop;
  core::WorkerPool pool{1};
  // Pictures is passed whole, yet what becomes readable is its Screenshots subfolder: holiday.png
  // directly in Pictures is refused below, while a file in Pictures/Screenshots is read.
  DiskFileAccess files{PathScope::screenshotFolders({desktop}, {pictures}), pool, loop};
};

TEST_F(DiskFileAccessTest, ReadsFilesBelowTheAllowedFolders) {
  // The length is given because the literal holds a NUL: without it the string would end after
  // "PNG". The 11 bytes are 3 letters, 3 control or high bytes, a space and "tail".
  const std::string binary("PNG\0\x01\xFF tail", 11);
  const fs::path cases[] = {
      desktop / "Screen Shot 1.png",
      desktop / "deep" / "er" / "shot.png",
      pictures / "Screenshots" / "Bildschirmfoto \xC3\x9C.png",
  };
  for (const auto& path : cases) {
    writeFile(path, binary);
    const auto bytes = read(path.string());
    ASSERT_TRUE(bytes.has_value()) << bytes.error();
    EXPECT_EQ(*bytes, binary);
  }
  // An empty file is a success with an empty string, not a failure.
  writeFile(desktop / "empty.png", "");
  EXPECT_EQ(read((desktop / "empty.png").string()), "");
  // ".." that stays inside is fine once the path is normalised.
  EXPECT_EQ(read((desktop / "deep" / ".." / "Screen Shot 1.png").string()), binary);
}

TEST_F(DiskFileAccessTest, RefusesPathsOutsideTheScopeWithoutTouchingTheDisk) {
  writeFile(home / "secret.txt", "secret");
  writeFile(pictures / "holiday.png", "photo");
  writeFile(home / "Desktop2" / "x.png", "sibling");
  // The near misses matter most here: Desktop2 shares its first letters with Desktop, so a plain
  // prefix comparison would let it in, and the allowed folder itself is not a file below it.
  // Relative and empty paths are refused too.
  const std::string cases[] = {
      (home / "secret.txt").string(),
      (home / "missing.txt").string(),  // refused the same way: nothing was looked up
      (desktop / ".." / "secret.txt").string(),
      (desktop / "a" / ".." / ".." / "secret.txt").string(),
      (pictures / "holiday.png").string(),
      (home / "Desktop2" / "x.png").string(),
      desktop.string(),
      (desktop / ".").string(),
      "Desktop/shot.png",
      "",
  };
  for (const auto& path : cases) {
    // Refused at once: the task ends before any work reaches the worker thread.
    auto task = files.readFile(path);
    std::optional<std::expected<std::string, std::string>> result;
    // The loop is never run here, unlike in runTask, so a result can exist only if the task ended
    // without waiting for the worker. Task and output are parameters, not captures, because the
    // lambda object dies at the end of the statement while a suspended coroutine would still need
    // them.
    core::spawn([](core::Task<std::expected<std::string, std::string>> t,
                   std::optional<std::expected<std::string, std::string>>& out) -> core::Task<void> {
      out.emplace(co_await t);
    }(std::move(task), result));
    ASSERT_TRUE(result.has_value()) << path;
    // The message carries the path as it was given, with its ".." parts, not the normalised form.
    EXPECT_EQ(*result, std::unexpected("path not allowed: " + path));
    EXPECT_EQ(files.fileName(path), std::unexpected("path not allowed: " + path));
  }
}

// Both paths look as if they lie below Desktop, so their text alone would pass. One has the link
// as its last component, the other as a folder on the way, so resolving just the final name would
// miss the second.
TEST_F(DiskFileAccessTest, SymbolicLinkOutOfTheScopeIsRefused) {
  writeFile(home / "secret.txt", "secret");
  fs::create_symlink(home / "secret.txt", desktop / "Screenshot link.png");
  fs::create_directory_symlink(home.path(), desktop / "home-link");

  const auto viaFile = (desktop / "Screenshot link.png").string();
  const auto viaFolder = (desktop / "home-link" / "secret.txt").string();
  EXPECT_EQ(read(viaFile), std::unexpected("path not allowed: " + viaFile));
  EXPECT_EQ(read(viaFolder), std::unexpected("path not allowed: " + viaFolder));
}

TEST_F(DiskFileAccessTest, DesktopThatIsItselfALinkIsReadThroughIt) {
  test::TempDir elsewhere;
  writeFile(elsewhere / "Desktop" / "shot.png", "png");
  fs::create_directory_symlink(elsewhere / "Desktop", home / "LinkedDesktop");
  // The single root is the link itself, so the real location of a file has to be compared with the
  // real location of the root. Comparing it with the text of LinkedDesktop would refuse shot.png,
  // which really lies in the other temporary folder.
  DiskFileAccess linked{PathScope({home / "LinkedDesktop"}), pool, loop};
  writeFile(desktop / "inside.png", "inside");
  // The target lies in the fixture's Desktop, which files may read but linked may not: its scope
  // is its own root.
  fs::create_symlink(desktop / "inside.png", elsewhere / "Desktop" / "link-to-inside.png");

  EXPECT_EQ(runTask(loop, linked.readFile((home / "LinkedDesktop" / "shot.png").string())), "png");
  // A link inside it that leads out of it is still refused.
  const auto out = (home / "LinkedDesktop" / "link-to-inside.png").string();
  EXPECT_EQ(runTask(loop, linked.readFile(out)), std::unexpected("path not allowed: " + out));
}

TEST_F(DiskFileAccessTest, ReadFailuresNameThePathAndTheReason) {
  const auto missing = (desktop / "gone.png").string();
  EXPECT_EQ(read(missing), std::unexpected("failed to read " + missing + ": No such file or directory"));

  // A folder with an image's name shows that the kind of the entry decides, not its extension.
  fs::create_directories(desktop / "folder.png");
  const auto folder = (desktop / "folder.png").string();
  EXPECT_EQ(read(folder), std::unexpected("not a regular file: " + folder));

  // A pipe would block a plain open and read forever.
  const auto pipe = (desktop / "pipe.png").string();
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_EQ(read(pipe), std::unexpected("not a regular file: " + pipe));
}

TEST_F(DiskFileAccessTest, AStampIsTheModificationSecondAndSizeOfTheFileRead) {
  const fs::path shot = desktop / "Screen Shot 2.png";
  writeFile(shot, "twelve bytes");
  // One nanosecond short of the next second: the stamp must still say 1'700'000'000, so the
  // fraction is cut off and not rounded. The two entries are access and modification time.
  const timespec times[2] = {{1'700'000'000, 999'999'999}, {1'700'000'000, 999'999'999}};
  ASSERT_EQ(::utimensat(AT_FDCWD, shot.c_str(), times, 0), 0);

  const auto stamp = runTask(loop, files.stampOf(shot.string()));
  ASSERT_TRUE(stamp.has_value()) << stamp.error();
  EXPECT_EQ(*stamp, (FileStamp{1'700'000'000, 12}));
  const auto read = runTask(loop, files.readStamped(shot.string()));
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->bytes, "twelve bytes");
  // The stamp given along with the bytes must equal the one taken alone, or a caller comparing the
  // two would take an unchanged file for a changed one.
  EXPECT_EQ(read->stamp, *stamp);

  // Refused and failing as reads are, without a stamp.
  writeFile(home / "secret.txt", "secret");
  const std::string outside = (home / "secret.txt").string();
  EXPECT_EQ(runTask(loop, files.stampOf(outside)), std::unexpected("path not allowed: " + outside));
  fs::create_symlink(home / "secret.txt", desktop / "Screenshot link.png");
  const std::string link = (desktop / "Screenshot link.png").string();
  EXPECT_EQ(runTask(loop, files.stampOf(link)), std::unexpected("path not allowed: " + link));
  fs::create_directories(desktop / "folder.png");
  const std::string folder = (desktop / "folder.png").string();
  EXPECT_EQ(runTask(loop, files.stampOf(folder)), std::unexpected("not a regular file: " + folder));
  const std::string missing = (desktop / "gone.png").string();
  EXPECT_EQ(runTask(loop, files.stampOf(missing)),
            std::unexpected("failed to read " + missing + ": No such file or directory"));
}

// The files are never created, so the name comes from the path's text. Normalising comes first:
// "sub/../a.png" gives "a.png", and the trailing slash of "sub/" gives "sub" instead of an empty
// name.
TEST_F(DiskFileAccessTest, FileNameIsTheLastComponentOfTheNormalisedPath) {
  const std::pair<fs::path, const char*> cases[] = {
      {desktop / "Screen Shot 1.png", "Screen Shot 1.png"},
      {desktop / "sub" / ".." / "a.png", "a.png"},
      {desktop / "sub" / "", "sub"},
      {desktop / "no-extension", "no-extension"},
      {pictures / "Screenshots" / "say \"cheese\".png", "say \"cheese\".png"},
  };
  for (const auto& [path, name] : cases) {
    EXPECT_EQ(files.fileName(path.string()), name) << path;
  }
}

}  // namespace
}  // namespace gbx::platform
