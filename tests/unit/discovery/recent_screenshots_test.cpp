#include "host/discovery/recent_screenshots.hpp"

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <limits>

#include "desktop_fixture.hpp"
#include "support/unprivileged_scope.hpp"

namespace gbx::host::test {
namespace {

using Paths = std::vector<std::filesystem::path>;
using Names = std::vector<std::string>;

constexpr std::int64_t kHour = 3600;

class RecentScreenshots : public DesktopFixture {
 protected:
  Paths list(RecentScreenshotQuery query = {}, FileTime now = kNow) {
    auto result = list_recent_screenshots({desktop()}, query, now);
    EXPECT_TRUE(result.has_value()) << result.error();
    return result.value_or(Paths{});
  }
};

TEST_F(RecentScreenshots, ListsOnlyQualifyingTopLevelFilesNewestFirst) {
  const auto a = screenshot("Screenshot A.png", secondsBefore(kNow, 3 * kHour));
  const auto b = screenshot("Screen Shot B.JPG", secondsBefore(kNow, 1 * kHour));
  const auto c = screenshot("my-screenshot C.webp", secondsBefore(kNow, 2 * kHour));
  const FileTime recent = secondsBefore(kNow, 60);
  screenshot("photo.png", recent);
  screenshot(".Screenshot 1.png", recent);
  screenshot("notes.txt", recent);
  screenshot("Screenshot \xff.png", recent);
  std::filesystem::create_directories(desktop() / "sub");
  makeFile(desktop() / "sub" / "Screenshot in sub.png", recent);
  std::filesystem::create_directories(desktop() / "Screenshot folder.png");
  setModifiedTime(desktop() / "Screenshot folder.png", recent);

  EXPECT_EQ(list(), (Paths{b, c, a}));
}

TEST_F(RecentScreenshots, ALinkIsListedWhenItsTargetIsARegularFileAndDatedByItself) {
  const auto target = temp_.path() / "target.bin";
  makeFile(target, secondsBefore(kNow, 1000 * kHour));  // outside the window
  const auto link = desktop() / "Screenshot link.png";
  std::filesystem::create_symlink(target, link);
  setModifiedTime(link, secondsBefore(kNow, kHour), /*followLinks=*/false);

  // The link's own time is outside the window although its target's is inside.
  const auto freshTarget = temp_.path() / "fresh.bin";
  makeFile(freshTarget, secondsBefore(kNow, kHour));
  const auto oldLink = desktop() / "Screenshot old link.png";
  std::filesystem::create_symlink(freshTarget, oldLink);
  setModifiedTime(oldLink, secondsBefore(kNow, 1000 * kHour), /*followLinks=*/false);

  std::filesystem::create_symlink(temp_.path() / "missing.bin", desktop() / "Screenshot broken.png");
  std::filesystem::create_directories(temp_.path() / "folder");
  std::filesystem::create_directory_symlink(temp_.path() / "folder", desktop() / "Screenshot dir link.png");

  EXPECT_EQ(list(), (Paths{link}));
}

struct LimitCase {
  const char* name;
  std::optional<std::uint64_t> maxItems;
  int files;
  std::size_t expected;
};

void PrintTo(const LimitCase& c, std::ostream* os) {
  *os << c.name;
}

class RecentScreenshotLimit : public RecentScreenshots, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(RecentScreenshotLimit, KeepsTheNewestUpToTheClampedLimit) {
  const LimitCase& c = GetParam();
  for (int i = 0; i < c.files; ++i) {
    screenshot("Screenshot " + std::to_string(i) + ".png", secondsBefore(kNow, i));
  }
  const Paths paths = list({c.maxItems, std::nullopt});
  ASSERT_EQ(paths.size(), c.expected);
  // The newest files survive the cut: file i is i seconds old.
  for (std::size_t i = 0; i < paths.size(); ++i) {
    EXPECT_EQ(paths[i].filename(), "Screenshot " + std::to_string(i) + ".png");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, RecentScreenshotLimit,
                         ::testing::Values(LimitCase{"ZeroMeansOne", 0, 3, 1},
                                           LimitCase{"BelowTheFileCount", 2, 3, 2},
                                           LimitCase{"AboveTheFileCount", 10, 3, 3},
                                           LimitCase{"DefaultIs250", std::nullopt, 251, 250},
                                           LimitCase{"CappedAt2000", 5000, 2001, 2000}),
                         [](const auto& p) { return std::string(p.param.name); });

struct WindowCase {
  const char* name;
  std::optional<std::uint64_t> lookbackHours;
  std::int64_t windowHours;
  FileTime now;
};

void PrintTo(const WindowCase& c, std::ostream* os) {
  *os << c.name;
}

class RecentScreenshotWindow : public RecentScreenshots, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(RecentScreenshotWindow, ListsAFileExactlyAtTheCutoffButNotANanosecondEarlier) {
  const WindowCase& c = GetParam();
  const FileTime cutoff = secondsBefore(c.now, c.windowHours * kHour);
  screenshot("Screenshot at cutoff.png", cutoff);
  screenshot("Screenshot just before.png", nanosecondsBefore(cutoff, 1));
  EXPECT_EQ(names(list({std::nullopt, c.lookbackHours}, c.now)), Names{"Screenshot at cutoff.png"});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecentScreenshotWindow,
    ::testing::Values(WindowCase{"DefaultIs168Hours", std::nullopt, 168, kNow},
                      WindowCase{"ZeroMeansOneHour", 0, 1, kNow}, WindowCase{"TwentyFourHours", 24, 24, kNow},
                      WindowCase{"CappedAt2160Hours", 10000, 2160, kNow},
                      // With no nanoseconds in "now", a nanosecond earlier is in the previous second.
                      WindowCase{"WholeSecondNow", 24, 24, FileTime{1'700'000'000, 0}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(RecentScreenshots, AFutureTimeComesFirst) {
  screenshot("Screenshot now.png", kNow);
  screenshot("Screenshot future.png", FileTime{kNow.seconds + 86'400, 0});
  screenshot("Screenshot far future.png", FileTime{32'503'680'000, 0});  // year 3000
  EXPECT_EQ(names(list()),
            (Names{"Screenshot far future.png", "Screenshot future.png", "Screenshot now.png"}));
}

Names listingOrder(const std::filesystem::path& folder) {
  Names order;
  DIR* dir = ::opendir(folder.c_str());
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.starts_with("Screenshot tie")) {
      order.push_back(name);
    }
  }
  ::closedir(dir);
  return order;
}

TEST_F(RecentScreenshots, EqualTimesKeepFolderOrderThenListingOrder) {
  const FileTime tie = secondsBefore(kNow, kHour);
  for (int i = 0; i < 12; ++i) {
    screenshot("Screenshot tie " + std::to_string(i) + ".png", tie);
  }
  screenshot("Screenshot newer.png", nanosecondsBefore(kNow, 1));
  screenshot("Screenshot older.png", nanosecondsBefore(tie, 1));
  const auto other = temp_.path() / "Other";
  std::filesystem::create_directories(other);
  makeFile(other / "Screenshot tie other.png", tie);

  auto result = list_recent_screenshots({other, desktop()}, {}, kNow);
  ASSERT_TRUE(result.has_value()) << result.error();
  Names expected{"Screenshot newer.png", "Screenshot tie other.png"};
  for (const auto& name : listingOrder(desktop())) {
    expected.push_back(name);
  }
  expected.push_back("Screenshot older.png");
  EXPECT_EQ(names(*result), expected);
}

TEST_F(RecentScreenshots, AMissingFolderIsSkipped) {
  screenshot("Screenshot 1.png", kNow);
  auto result = list_recent_screenshots({temp_.path() / "missing", desktop()}, {}, kNow);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(names(*result), Names{"Screenshot 1.png"});

  std::filesystem::remove_all(desktop());
  EXPECT_EQ(list(), Paths{});
  EXPECT_EQ(list_recent_screenshots({}, {}, kNow).value(), Paths{});
}

TEST_F(RecentScreenshots, AFolderThatCannotBeListedFailsTheWholeListing) {
  screenshot("Screenshot 1.png", kNow);
  const auto notAFolder = temp_.path() / "Desktop-file";
  std::ofstream(notAFolder) << "x";
  auto result = list_recent_screenshots({desktop(), notAFolder}, {}, kNow);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "read_dir failed for " + notAFolder.string() + ": Not a directory");
}

TEST_F(RecentScreenshots, AnUnreadableFolderFailsWithTheSystemsReason) {
  using std::filesystem::perms;
  // The way down stays open so the folder's status can be read; only listing it is refused.
  std::filesystem::permissions(temp_.path(), perms::owner_all | perms::group_exec | perms::others_exec);
  std::filesystem::permissions(home_, perms::owner_all | perms::group_exec | perms::others_exec);
  std::filesystem::permissions(desktop(), perms::none);
  std::expected<Paths, std::string> result;
  {
    gbx::test::UnprivilegedScope unprivileged;
    result = list_recent_screenshots({desktop()}, {}, kNow);
  }
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "read_dir failed for " + desktop().string() + ": Permission denied");
}

TEST_F(RecentScreenshots, ACutoffThatCannotBeRepresentedIsRefused) {
  const FileTime earliest{std::numeric_limits<std::int64_t>::min() + 10, 0};
  auto result = list_recent_screenshots({desktop()}, {}, earliest);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "invalid lookback value");
}

}  // namespace
}  // namespace gbx::host::test
