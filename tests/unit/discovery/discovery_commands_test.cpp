#include "host/discovery/discovery_commands.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "core/virtual_loop.hpp"
#include "desktop_fixture.hpp"

namespace gbx::host::test {
namespace {

class DiscoveryCommands : public DesktopFixture {
 protected:
  void SetUp() override {
    DesktopFixture::SetUp();
    register_discovery_commands(bridge_);
  }

  core::VirtualLoop loop_;
  Bridge bridge_{loop_};
};

TEST_F(DiscoveryCommands, DefaultDirsAreTheDesktopThenPictureScreenshotsAsText) {
  const Json both = Json::array({desktop().string(), pictureScreenshots().string()});
  // Missing or not, the folders are reported.
  EXPECT_EQ(bridge_.invoke("get_default_screenshot_dirs", Json::object()), both);
  std::filesystem::create_directories(pictureScreenshots());
  std::filesystem::remove_all(desktop());
  EXPECT_EQ(bridge_.invoke("get_default_screenshot_dirs", Json::object()), both);
}

TEST_F(DiscoveryCommands, PathsThatAreNotTextCrossWithReplacementCharacters) {
  const auto home = temp_.path() / "ho\xffme";
  std::filesystem::create_directories(home / "Desktop");
  homeEnv_->set(home.c_str());
  makeFile(home / "Desktop" / "Screenshot 1.png", FileTime::now());
  const std::string textDesktop = (temp_.path() / "ho\xef\xbf\xbdme" / "Desktop").string();
  const std::string textScreenshots =
      (temp_.path() / "ho\xef\xbf\xbdme" / "Pictures" / "Screenshots").string();
  EXPECT_EQ(bridge_.invoke("get_default_screenshot_dirs", Json::object()),
            Json::array({textDesktop, textScreenshots}));
  EXPECT_EQ(bridge_.invoke("list_recent_screenshots", Json::object()),
            Json::array({textDesktop + "/Screenshot 1.png"}));
}

TEST_F(DiscoveryCommands, ListingUsesTheCurrentTimeAndTheDefaults) {
  const FileTime now = FileTime::now();
  const auto fresh = screenshot("Screenshot fresh.png", secondsBefore(now, 60));
  const auto dayOld = screenshot("Screenshot day old.png", secondsBefore(now, 24 * 3600 + 60));
  screenshot("Screenshot too old.png", secondsBefore(now, 169 * 3600));
  EXPECT_EQ(bridge_.invoke("list_recent_screenshots", Json::object()),
            Json::array({fresh.string(), dayOld.string()}));
  EXPECT_EQ(
      bridge_.invoke("list_recent_screenshots", Json{{"maxItems", nullptr}, {"lookbackHours", nullptr}}),
      Json::array({fresh.string(), dayOld.string()}));
  EXPECT_EQ(
      bridge_.invoke("list_recent_screenshots", Json{{"maxItems", 1}, {"lookbackHours", 24}, {"extra", "x"}}),
      Json::array({fresh.string()}));
}

TEST_F(DiscoveryCommands, ListingMergesBothFoldersNewestFirst) {
  std::filesystem::create_directories(pictureScreenshots());
  const FileTime now = FileTime::now();
  const auto desktopOld = screenshot("Screenshot desktop old.png", secondsBefore(now, 300));
  const auto desktopNew = screenshot("Screenshot desktop new.png", secondsBefore(now, 100));
  const auto picturesMiddle = pictureScreenshots() / "Screenshot from 2026-12-16 10-22-31.png";
  makeFile(picturesMiddle, secondsBefore(now, 200));
  const auto picturesNewest = pictureScreenshots() / "Screenshot from 2026-12-16 10-25-00.png";
  makeFile(picturesNewest, secondsBefore(now, 10));
  makeFile(pictureScreenshots() / "photo.png", secondsBefore(now, 5));
  EXPECT_EQ(bridge_.invoke("list_recent_screenshots", Json::object()),
            Json::array({picturesNewest.string(), desktopNew.string(), picturesMiddle.string(),
                         desktopOld.string()}));
  EXPECT_EQ(bridge_.invoke("list_recent_screenshots", Json{{"maxItems", 2}}),
            Json::array({picturesNewest.string(), desktopNew.string()}));

  // Only the pictures folder: the Desktop's absence is no failure.
  std::filesystem::remove_all(desktop());
  EXPECT_EQ(bridge_.invoke("list_recent_screenshots", Json::object()),
            Json::array({picturesNewest.string(), picturesMiddle.string()}));
}

TEST_F(DiscoveryCommands, ListingReadsTheLocalisedPicturesFolder) {
  const auto bilder = home_ / "Bilder" / "Screenshots";
  std::filesystem::create_directories(bilder);
  std::filesystem::create_directories(home_ / ".config");
  gbx::test::writeFile(home_ / ".config" / "user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
  std::filesystem::create_directories(pictureScreenshots());
  makeFile(pictureScreenshots() / "Screenshot not here.png", FileTime::now());
  const auto shot = bilder / "Screenshot 1.png";
  makeFile(shot, FileTime::now());
  EXPECT_EQ(bridge_.invoke("get_default_screenshot_dirs", Json::object()),
            Json::array({desktop().string(), bilder.string()}));
  EXPECT_EQ(bridge_.invoke("list_recent_screenshots", Json::object()), Json::array({shot.string()}));
}

TEST_F(DiscoveryCommands, ListingWithoutADesktopIsEmpty) {
  std::filesystem::remove_all(desktop());
  EXPECT_EQ(bridge_.invoke("list_recent_screenshots", Json::object()), Json::array());
}

TEST_F(DiscoveryCommands, ListingThatCannotReadTheDesktopFailsWithItsPrefix) {
  std::filesystem::remove_all(desktop());
  std::ofstream(desktop()) << "not a folder";
  auto result = bridge_.invoke("list_recent_screenshots", Json::object());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "read_dir failed for " + desktop().string() + ": Not a directory");
}

struct BadArgsCase {
  const char* name;
  const char* command;
  Json args;
  const char* error;
};

void PrintTo(const BadArgsCase& c, std::ostream* os) {
  *os << c.name;
}

class DiscoveryCommandArgs : public DiscoveryCommands, public ::testing::WithParamInterface<BadArgsCase> {};

TEST_P(DiscoveryCommandArgs, UndecodableArgumentsFailWithTheBridgesText) {
  auto result = bridge_.invoke(GetParam().command, GetParam().args);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DiscoveryCommandArgs,
    ::testing::Values(
        BadArgsCase{
            "NegativeMaxItems", "list_recent_screenshots", Json{{"maxItems", -1}},
            "invalid args `maxItems` for command `list_recent_screenshots`: invalid value: integer `-1`, "
            "expected u64"},
        BadArgsCase{
            "FractionalMaxItems", "list_recent_screenshots", Json{{"maxItems", 2.5}},
            "invalid args `maxItems` for command `list_recent_screenshots`: invalid type: floating point "
            "`2.5`, expected u64"},
        BadArgsCase{
            "StringLookbackHours", "list_recent_screenshots", Json{{"lookbackHours", "24"}},
            "invalid args `lookbackHours` for command `list_recent_screenshots`: invalid type: string "
            "\"24\", expected u64"},
        BadArgsCase{"MissingPath", "get_screenshot_modified_ms", Json::object(),
                    "invalid args `path` for command `get_screenshot_modified_ms`: command "
                    "get_screenshot_modified_ms missing required key path"},
        BadArgsCase{
            "NumberPath", "get_screenshot_modified_ms", Json{{"path", 5}},
            "invalid args `path` for command `get_screenshot_modified_ms`: invalid type: integer `5`, "
            "expected a string"}));

TEST_F(DiscoveryCommands, ModifiedTimeIsANumberOrNull) {
  const auto path = screenshot("Screenshot 1.png", FileTime{1'700'000'000, 999'900'000});
  EXPECT_EQ(bridge_.invoke("get_screenshot_modified_ms", Json{{"path", path.string()}}),
            Json(1'700'000'000'999ULL));
  EXPECT_EQ(bridge_.invoke("get_screenshot_modified_ms", Json{{"path", desktop().string()}}), Json(nullptr));
  EXPECT_EQ(bridge_.invoke("get_screenshot_modified_ms", Json{{"path", (desktop() / "gone.png").string()}}),
            Json(nullptr));
  // A NUL inside the text names no file, even when the text before it names one.
  EXPECT_EQ(
      bridge_.invoke("get_screenshot_modified_ms", Json{{"path", path.string() + std::string("\0x", 2)}}),
      Json(nullptr));
}

}  // namespace
}  // namespace gbx::host::test
