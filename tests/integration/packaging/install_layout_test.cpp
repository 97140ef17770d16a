// `cmake --install` into a temporary root: the program, the desktop entry named
// by the application id, the icons in every size, the metainfo, the manual page
// and the copyright file, and nothing else; the desktop and AppStream validators
// accept what was installed when they are on this machine.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>

#include "e2e/shell/spawned_process.hpp"
#include "support/temp_dir.hpp"

namespace gbx::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The GBX_ macros used in these tests come from the build configuration, so the expected names
// follow it.
const std::string kAppId = GBX_APP_ID;

std::vector<int> iconSizes() {
  std::vector<int> sizes;
  // The list is split at commas, so "16,48" gives 16 and 48; an item that does not start with a
  // number makes stoi throw.
  std::stringstream list(GBX_ICON_SIZES);
  for (std::string item; std::getline(list, item, ',');) {
    sizes.push_back(std::stoi(item));
  }
  // An empty list would let the loops over the sizes pass without checking a single icon.
  EXPECT_FALSE(sizes.empty());
  return sizes;
}

std::string readBytes(const fs::path& file) {
  // Binary mode keeps the bytes as stored. A file that cannot be opened reads as an empty string,
  // so a missing file shows up as a failed content check in the caller.
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Width and height from a PNG's header chunk.
std::pair<int, int> pngSize(const fs::path& file) {
  const std::string bytes = readBytes(file);
  // The 8-byte signature is followed by the chunk's 4-byte length and 4-byte type, which puts the
  // width at offset 16 and the height at 20; 24 bytes are therefore the least that can be read.
  // Anything else gives 0 by 0, which matches no real icon size.
  if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) {
    return {0, 0};
  }
  const auto be32 = [&](std::size_t at) {
    int value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      // The cast matters for bytes of 0x80 and above: a width of 128 is stored as 00 00 00 80, and
      // a signed char would turn the last byte into a negative number.
      value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    }
    return value;
  };
  return {be32(16), be32(20)};
}

// Looks through PATH in order, as a shell would, and gives the first executable match. An empty
// result means not found, which the validator test takes as a reason to skip.
std::string findProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (!dir.empty() && ::access((fs::path(dir) / name).c_str(), X_OK) == 0) {
      return (fs::path(dir) / name).string();
    }
  }
  return "";
}

// Runs a program to its end; its exit code and what it wrote.
std::pair<int, std::string> run(const std::vector<std::string>& argv, const TempDir& scratch) {
  // Both output streams go to one file, so a failed check can print everything the program wrote.
  // The scratch folder is separate from the install root, otherwise this file would be counted as
  // installed.
  SpawnedProcess child(argv, {}, scratch / "out.txt", scratch / "out.txt");
  if (!child.waitFor(120s)) {
    // A program that runs past the limit is stopped and reported as -1, which fails the callers'
    // comparison with 0.
    child.stop();
    return {-1, "did not finish"};
  }
  return {child.exitCode(), readText(scratch / "out.txt")};
}

class InstallLayout : public ::testing::Test {
 protected:
  // The install runs once and all tests of the suite share its result, so a test must only read
  // the tree. A failed install prints the output of cmake.
  static void SetUpTestSuite() {
    root = std::make_unique<TempDir>();
    scratch = std::make_unique<TempDir>();
    const auto [code, output] =
        run({GBX_CMAKE, "--install", GBX_BUILD_DIR, "--prefix", (*root / "usr").string()}, *scratch);
    ASSERT_EQ(code, 0) << output;
  }
  static void TearDownTestSuite() {
    // The folders are held by static pointers, so they are released here and not left until the
    // program exits.
    root.reset();
    scratch.reset();
  }
  static fs::path usr(const std::string& rel) { return *root / "usr" / rel; }

  static inline std::unique_ptr<TempDir> root;
  static inline std::unique_ptr<TempDir> scratch;
};

TEST_F(InstallLayout, EveryFileIsWhereTheDesktopLooksAndNothingElseIsInstalled) {
  std::set<std::string> expected = {
      "usr/bin/glimmerbox-desktop",
      "usr/share/applications/" + kAppId + ".desktop",
      "usr/share/metainfo/" + kAppId + ".metainfo.xml",
      "usr/share/icons/hicolor/scalable/apps/glimmerbox-desktop.svg",
      "usr/share/man/man1/glimmerbox-desktop.1.gz",
      "usr/share/doc/glimmerbox-desktop/copyright",
      "usr/share/lintian/overrides/glimmerbox-desktop",
  };
  // Each size adds one path, for example 48 adds the icon under hicolor/48x48/apps.
  for (const int size : iconSizes()) {
    const std::string dim = std::to_string(size) + "x" + std::to_string(size);
    expected.insert("usr/share/icons/hicolor/" + dim + "/apps/glimmerbox-desktop.png");
  }
  std::set<std::string> installed;
  for (const auto& entry : fs::recursive_directory_iterator(root->path())) {
    // Folders are skipped and paths are taken relative to the root, so they begin with "usr/" like
    // the expected ones. Comparing whole sets then reports a missing file and an unexpected one
    // alike.
    if (entry.is_regular_file()) {
      installed.insert(fs::relative(entry.path(), root->path()).string());
    }
  }
  // The changelog comes only with a package build, which names the maintainer.
  installed.erase("usr/share/doc/glimmerbox-desktop/changelog.Debian.gz");
  EXPECT_EQ(installed, expected);

  EXPECT_EQ(::access(usr("bin/glimmerbox-desktop").c_str(), X_OK), 0);
  // These two bytes open every gzip file, so a page installed uncompressed under the .gz name
  // would fail.
  EXPECT_EQ(readBytes(usr("share/man/man1/glimmerbox-desktop.1.gz")).substr(0, 2), "\x1f\x8b");
  EXPECT_NE(readBytes(usr("share/doc/glimmerbox-desktop/copyright"))
                .find("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"),
            std::string::npos);
}

TEST_F(InstallLayout, IconsHaveTheSizeTheirFolderNames) {
  for (const int size : iconSizes()) {
    // Adds the size to any failure message inside the loop.
    SCOPED_TRACE(size);
    const std::string dim = std::to_string(size) + "x" + std::to_string(size);
    EXPECT_EQ(pngSize(usr("share/icons/hicolor/" + dim + "/apps/glimmerbox-desktop.png")),
              std::make_pair(size, size));
  }
  EXPECT_NE(readBytes(usr("share/icons/hicolor/scalable/apps/glimmerbox-desktop.svg")).find("<svg"),
            std::string::npos);
}

TEST_F(InstallLayout, TheDesktopEntryAndTheMetainfoPointAtEachOther) {
  const std::string entry = readBytes(usr("share/applications/" + kAppId + ".desktop"));
  for (const std::string line :
       {"Exec=glimmerbox-desktop %u", "Icon=glimmerbox-desktop", "MimeType=x-scheme-handler/glimmerbox;",
        "StartupWMClass=glimmerbox-desktop", "Categories=Network;FileTransfer;"}) {
    // The newlines on both sides demand the whole line: "Icon=glimmerbox-desktop" would not be
    // found in a line that goes on after it. The first line of the file could not match, but that
    // is the group header.
    EXPECT_NE(entry.find("\n" + line + "\n"), std::string::npos) << line;
  }
  EXPECT_NE(entry.find("\nKeywords="), std::string::npos);
  EXPECT_EQ(entry.find("X-GNOME-Autostart"), std::string::npos);  // no start at login

  const std::string metainfo = readBytes(usr("share/metainfo/" + kAppId + ".metainfo.xml"));
  EXPECT_NE(metainfo.find("<id>" + kAppId + "</id>"), std::string::npos);
  // The component id has no suffix, while the launchable names the desktop file with its
  // ".desktop" ending; both have to follow the application id for the link to hold.
  EXPECT_NE(metainfo.find("<launchable type=\"desktop-id\">" + kAppId + ".desktop</launchable>"),
            std::string::npos);
  EXPECT_NE(metainfo.find("<caption>"), std::string::npos);
  // Template placeholders are written between @ signs, so one left in the installed text means a
  // value was not filled in.
  EXPECT_EQ(metainfo.find('@'), std::string::npos) << "a setting was left unconfigured";
}

// What software centres show and search: the dashboard's picture (kept in the
// tree as tools/page-snapshot renders it, at the window's first size), the
// keywords, the content rating and this version's release.
TEST_F(InstallLayout, TheMetainfoCarriesTheScreenshotKeywordsRatingAndThisRelease) {
  const std::string metainfo = readBytes(usr("share/metainfo/" + kAppId + ".metainfo.xml"));
  // The version macro is a string literal joined to its neighbours at compile time, so the release
  // searched for is that of the current build.
  for (const std::string part :
       {"<keyword>screenshot</keyword>", "<keyword>upload</keyword>", "<keyword>sync</keyword>",
        "<content_rating type=\"oars-1.1\"", "<release version=\"" GBX_VERSION "\"",
        "<screenshot type=\"default\">", "<image type=\"source\" width=\"1035\" height=\"736\">"}) {
    EXPECT_NE(metainfo.find(part), std::string::npos) << part;
  }
  const std::string png =
      readBytes(std::filesystem::path(GBX_SOURCE_DIR) / "packaging/screenshots/main-window.png");
  // The size is asserted first because the reads below reach byte 23 and substr would throw on an
  // empty string.
  ASSERT_GE(png.size(), 24U);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  const auto bigEndian = [&](std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      // The height 736 is stored as 00 00 02 E0, and 2 * 256 + 224 gives it back. Without the cast
      // to unsigned char, E0 could be sign-extended and spoil the higher bytes.
      value = (value << 8U) | static_cast<unsigned char>(png[at + i]);
    }
    return value;
  };
  // The picture must have the very dimensions that the metainfo declares above, so a new picture
  // of another size needs both changed.
  EXPECT_EQ(std::make_pair(bigEndian(16), bigEndian(20)), std::make_pair(1035U, 736U));
  // Starting at login is the user's choice: nothing installed starts the program.
  EXPECT_FALSE(std::filesystem::exists((*root).path() / "etc/xdg/autostart"));
}

TEST_F(InstallLayout, TheValidatorsAcceptTheInstalledFiles) {
  const std::string desktopValidate = findProgram("desktop-file-validate");
  // The validators are optional tools, so a machine without one reports the test as skipped and
  // not as failed.
  if (desktopValidate.empty()) {
    GTEST_SKIP() << "desktop-file-validate is not installed (desktop-file-utils)";
  }
  const auto [entryCode, entryOutput] =
      run({desktopValidate, usr("share/applications/" + kAppId + ".desktop").string()}, *scratch);
  EXPECT_EQ(entryCode, 0) << entryOutput;
  // The validator can print warnings and still exit with 0, so its output has to be empty as well.
  EXPECT_EQ(entryOutput, "");

  const std::string appstream = findProgram("appstreamcli");
  if (appstream.empty()) {
    GTEST_SKIP() << "appstreamcli is not installed (appstream)";
  }
  // With --no-net the validator does not fetch the addresses in the metainfo, so the result does
  // not depend on a connection.
  const auto [metaCode, metaOutput] =
      run({appstream, "validate", "--no-net", usr("share/metainfo/" + kAppId + ".metainfo.xml").string()},
          *scratch);
  EXPECT_EQ(metaCode, 0) << metaOutput;
  // This mode checks the installed tree as a whole and expects the folder that contains usr, so it
  // gets the root and not the prefix.
  const auto [treeCode, treeOutput] =
      run({appstream, "validate-tree", "--no-net", (*root).path().string()}, *scratch);
  EXPECT_EQ(treeCode, 0) << treeOutput;
}

}  // namespace
}  // namespace gbx::test
