/*
 * Checks how the default screenshot folders are derived from the environment, the account database
 * and the disk, and when two folders count as the same one. The home lookup is driven through a
 * table with a fake account callback, while the fixture tests call functions that read the real
 * process environment. HOME and XDG_CONFIG_HOME are state shared by the whole process, so the
 * fixture sets both before a test body runs and a body changes them only through the fixture's
 * members. Tests about symbolic links build real folders in a temporary directory.
 */
#include "host/discovery/screenshot_dirs.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace gbx::host {
namespace {

struct HomeCase {
  const char* name;
  const char* envHome;                     // nullptr: HOME is not set
  std::optional<std::string> accountHome;  // what the account database gives
  std::optional<std::string> expected;
  // False demands that the callback is not called at all, so a usable HOME must not cost an
  // account lookup.
  bool accountConsulted;
};

// GoogleTest finds this overload by its argument type and prints the row's name instead of the raw
// bytes of the struct.
void PrintTo(const HomeCase& c, std::ostream* os) {
  *os << c.name;
}

class HomeFolderLookup : public ::testing::TestWithParam<HomeCase> {};

TEST_P(HomeFolderLookup, PrefersHomeThenTheAccountDatabase) {
  const HomeCase& c = GetParam();
  int lookups = 0;
  // The callback counts its calls, so the test sees whether the fallback was taken as well as what
  // it gave.
  auto home = resolve_home_folder(c.envHome, [&] {
    ++lookups;
    return c.accountHome;
  });
  if (c.expected) {
    ASSERT_TRUE(home.has_value());
    EXPECT_EQ(home->string(), *c.expected);
  } else {
    EXPECT_FALSE(home.has_value());
  }
  EXPECT_EQ(lookups > 0, c.accountConsulted);
}

// Row names become part of the test names, so they must be unique and hold only letters, digits or
// underscores. In EmptyAccountHomeIsNoHome the empty HOME leads to the lookup, the lookup also
// gives an empty string, and the result must be nullopt rather than an empty path.
INSTANTIATE_TEST_SUITE_P(
    Cases, HomeFolderLookup,
    ::testing::Values(HomeCase{"HomeWins", "/Users/someone", "/home/acct", "/Users/someone", false},
                      HomeCase{"EmptyHomeFallsBack", "", "/home/acct", "/home/acct", true},
                      HomeCase{"UnsetHomeFallsBack", nullptr, "/home/acct", "/home/acct", true},
                      HomeCase{"EmptyAccountHomeIsNoHome", "", "", std::nullopt, true},
                      HomeCase{"FailedLookupIsNoHome", nullptr, std::nullopt, std::nullopt, true}),
    [](const auto& p) { return std::string(p.param.name); });

// Gives an empty string both for a missing entry and for one without a folder. Returning
// std::string copies the text out of storage that a later getpwuid call may overwrite.
std::string realAccountHome() {
  const passwd* entry = ::getpwuid(::getuid());
  return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
}

using Paths = std::vector<std::filesystem::path>;

// Every test here owns HOME and XDG_CONFIG_HOME for its duration and puts them back.
class DefaultScreenshotDirs : public ::testing::Test {
 protected:
  gbx::test::ScopedEnv home_{"HOME", "/Users/someone"};
  // Unset, so the config folder is sought under the HOME set above.
  gbx::test::ScopedEnv configHome_{"XDG_CONFIG_HOME", nullptr};
};

TEST_F(DefaultScreenshotDirs, AreTheDesktopThenThePicturesScreenshotsUnderHome) {
  EXPECT_EQ(default_screenshot_dirs(),
            (Paths{"/Users/someone/Desktop", "/Users/someone/Pictures/Screenshots"}));
  EXPECT_EQ(desktop_folder(), std::filesystem::path("/Users/someone/Desktop"));
  EXPECT_EQ(pictures_folder(), std::filesystem::path("/Users/someone/Pictures"));
}

TEST_F(DefaultScreenshotDirs, EmptyHomeUsesTheAccountDatabase) {
  const std::string accountHome = realAccountHome();
  ASSERT_FALSE(accountHome.empty()) << "the test user has no home directory in the account database";
  // A config folder of the test's own, so the real user's user-dirs.dirs plays no part.
  const gbx::test::TempDir config;
  configHome_.set(config.path().c_str());
  const Paths expected{std::filesystem::path(accountHome) / "Desktop",
                       std::filesystem::path(accountHome) / "Pictures" / "Screenshots"};
  // Empty and unset must lead to the same folders, so both are checked against one expected list.
  home_.set("");
  EXPECT_EQ(default_screenshot_dirs(), expected);
  home_.set(nullptr);
  EXPECT_EQ(default_screenshot_dirs(), expected);
  EXPECT_EQ(account_home_folder(), accountHome);
}

TEST_F(DefaultScreenshotDirs, KeepsBytesThatAreNotText) {
  // The byte 0xff cannot occur in valid UTF-8, so a conversion to text on the way would alter or
  // reject this path.
  home_.set("/home/ho\xffme");
  EXPECT_EQ(default_screenshot_dirs(),
            (Paths{"/home/ho\xffme/Desktop", "/home/ho\xffme/Pictures/Screenshots"}));
}

TEST_F(DefaultScreenshotDirs, FollowTheUserDirsFileInTheConfigFolder) {
  const gbx::test::TempDir config;
  configHome_.set(config.path().c_str());
  gbx::test::writeFile(config / "user-dirs.dirs",
                       "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
  // The Desktop folder's name stays fixed; the pictures folder is the localised one.
  EXPECT_EQ(default_screenshot_dirs(),
            (Paths{"/Users/someone/Desktop", "/Users/someone/Bilder/Screenshots"}));
  EXPECT_EQ(pictures_folder(), std::filesystem::path("/Users/someone/Bilder"));
}

TEST_F(DefaultScreenshotDirs, OneFolderOnDiskIsListedOnce) {
  const gbx::test::TempDir home;
  home_.set(home.path().c_str());
  std::filesystem::create_directories(home / "Pictures" / "Screenshots");
  // Desktop is only a link here, yet the list must keep it under that name and drop the later
  // entry it points to.
  std::filesystem::create_directory_symlink(home / "Pictures" / "Screenshots", home / "Desktop");
  EXPECT_EQ(default_screenshot_dirs(), Paths{home / "Desktop"});

  // Now the link runs the other way. Removing Desktop deletes the link and not its target, and the
  // real Screenshots folder has to go before a link can take its name.
  std::filesystem::remove(home / "Desktop");
  std::filesystem::remove(home / "Pictures" / "Screenshots");
  std::filesystem::create_directories(home / "Desktop");
  std::filesystem::create_directory_symlink(home / "Desktop", home / "Pictures" / "Screenshots");
  EXPECT_EQ(default_screenshot_dirs(), Paths{home / "Desktop"});
}

struct SameFolderCase {
  const char* a;
  const char* b;
  bool same;
};

TEST(SameFolder, ComparesNormalisedPathsWithoutTheDisk) {
  // Purely textual cases: "/a/c/../b" loses "c/.." and equals "/a/b", while a difference in letter
  // case keeps two paths apart.
  const SameFolderCase cases[] = {
      {"/a/b", "/a/b", true},    {"/a/b/", "/a/b", true},
      {"/a/./b", "/a/b", true},  {"/a/c/../b", "/a/b", true},
      {"/a//b", "/a/b", true},   {"/a/b", "/a/B", false},
      {"/a/b", "/a/b/c", false}, {"/missing/x", "/missing/y", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(same_folder(c.a, c.b), c.same) << c.a << " vs " << c.b;
  }
}

TEST(SameFolder, SeesThroughSymbolicLinksWhenBothExist) {
  const gbx::test::TempDir dir;
  std::filesystem::create_directories(dir / "real");
  std::filesystem::create_directories(dir / "other");
  std::filesystem::create_directory_symlink(dir / "real", dir / "link");
  EXPECT_TRUE(same_folder(dir / "link", dir / "real"));
  EXPECT_FALSE(same_folder(dir / "other", dir / "real"));
  // Neither path exists and the last names differ, so the answer is no whether or not the link is
  // followed.
  EXPECT_FALSE(same_folder(dir / "link" / "missing", dir / "real" / "missing2"));
}

}  // namespace
}  // namespace gbx::host
