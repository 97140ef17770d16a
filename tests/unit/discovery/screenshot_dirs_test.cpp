#include "host/discovery/screenshot_dirs.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace gbx::host {
namespace {

struct HomeCase {
  const char* name;
  const char* envHome;                     // nullptr: HOME is not set
  std::optional<std::string> accountHome;  // what the account database gives
  std::optional<std::string> expected;
  bool accountConsulted;
};

void PrintTo(const HomeCase& c, std::ostream* os) {
  *os << c.name;
}

class HomeFolderLookup : public ::testing::TestWithParam<HomeCase> {};

TEST_P(HomeFolderLookup, PrefersHomeThenTheAccountDatabase) {
  const HomeCase& c = GetParam();
  int lookups = 0;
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

INSTANTIATE_TEST_SUITE_P(
    Cases, HomeFolderLookup,
    ::testing::Values(HomeCase{"HomeWins", "/Users/someone", "/home/acct", "/Users/someone", false},
                      HomeCase{"EmptyHomeFallsBack", "", "/home/acct", "/home/acct", true},
                      HomeCase{"UnsetHomeFallsBack", nullptr, "/home/acct", "/home/acct", true},
                      HomeCase{"EmptyAccountHomeIsNoHome", "", "", std::nullopt, true},
                      HomeCase{"FailedLookupIsNoHome", nullptr, std::nullopt, std::nullopt, true}),
    [](const auto& p) { return std::string(p.param.name); });

std::string realAccountHome() {
  const passwd* entry = ::getpwuid(::getuid());
  return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
}

TEST(DefaultScreenshotDirs, IsTheDesktopUnderHome) {
  ::setenv("HOME", "/Users/someone", 1);
  EXPECT_EQ(default_screenshot_dirs(), std::vector<std::filesystem::path>{"/Users/someone/Desktop"});
}

TEST(DefaultScreenshotDirs, EmptyHomeUsesTheAccountDatabase) {
  const std::string accountHome = realAccountHome();
  ASSERT_FALSE(accountHome.empty()) << "the test user has no home directory in the account database";
  ::setenv("HOME", "", 1);
  EXPECT_EQ(default_screenshot_dirs(),
            std::vector<std::filesystem::path>{std::filesystem::path(accountHome) / "Desktop"});
  ::unsetenv("HOME");
  EXPECT_EQ(default_screenshot_dirs(),
            std::vector<std::filesystem::path>{std::filesystem::path(accountHome) / "Desktop"});
  EXPECT_EQ(account_home_folder(), accountHome);
}

TEST(DefaultScreenshotDirs, KeepsBytesThatAreNotText) {
  ::setenv("HOME", "/home/ho\xffme", 1);
  EXPECT_EQ(default_screenshot_dirs().at(0).native(), "/home/ho\xffme/Desktop");
}

}  // namespace
}  // namespace gbx::host
