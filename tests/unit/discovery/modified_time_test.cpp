#include "host/discovery/modified_time.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "desktop_fixture.hpp"

namespace gbx::host::test {
namespace {

using ModifiedTime = DesktopFixture;

// The answer of a query that must not fail.
std::optional<std::uint64_t> answer(const std::filesystem::path& path) {
  auto result = get_screenshot_modified_ms(path);
  EXPECT_TRUE(result.has_value()) << result.error();
  return result.value_or(std::nullopt);
}

TEST_F(ModifiedTime, TruncatesToWholeMilliseconds) {
  const auto path = screenshot("Screenshot 1.png", FileTime{1'700'000'000, 999'900'000});
  EXPECT_EQ(answer(path), std::optional<std::uint64_t>{1'700'000'000'999});
}

TEST_F(ModifiedTime, AnswersNullForWhatIsNotARegularFile) {
  std::filesystem::create_symlink(temp_.path() / "missing", desktop() / "broken.png");
  for (const auto& path : {desktop() / "missing.png", desktop(), desktop() / "broken.png"}) {
    EXPECT_EQ(answer(path), std::optional<std::uint64_t>{}) << path;
  }
}

TEST_F(ModifiedTime, APathWithANulNamesNoFile) {
  // The part before the NUL is a real screenshot, and so is the whole path's folder.
  const auto path = screenshot("Screenshot 1.png", FileTime{1'700'000'000, 0});
  for (const std::string& suffix : {std::string("\0", 1), std::string("\0/../Screenshot 1.png", 21)}) {
    EXPECT_EQ(answer(std::filesystem::path(path.native() + suffix)), std::optional<std::uint64_t>{});
  }
  EXPECT_EQ(answer(std::filesystem::path(std::string("\0", 1) + path.native())),
            std::optional<std::uint64_t>{});
}

TEST_F(ModifiedTime, FollowsLinksToTheTargetsTime) {
  const auto target = temp_.path() / "target.bin";
  makeFile(target, FileTime{1'600'000'000, 5'000'000});
  const auto link = desktop() / "Screenshot link.png";
  std::filesystem::create_symlink(target, link);
  setModifiedTime(link, FileTime{1'650'000'000, 0}, /*followLinks=*/false);
  EXPECT_EQ(answer(link), std::optional<std::uint64_t>{1'600'000'000'005});
}

TEST_F(ModifiedTime, AcceptsAnyPathNotOnlyScreenshots) {
  makeFile(temp_.path() / "notes.txt", FileTime{0, 0});
  EXPECT_EQ(answer(temp_.path() / "notes.txt"), std::optional<std::uint64_t>{0});
}

TEST_F(ModifiedTime, ATimeBeforeTheEpochFails) {
  const auto path = screenshot("Screenshot old.png", FileTime{-1, 500'000'000});
  auto result = get_screenshot_modified_ms(path);
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().starts_with("invalid modified time: ")) << result.error();
}

TEST(MillisecondsSinceEpoch, RefusesWhatDoesNotFitInsteadOfWrapping) {
  const std::int64_t maxSeconds = std::numeric_limits<std::int64_t>::max();
  auto tooLate = milliseconds_since_epoch(FileTime{maxSeconds, 0});
  ASSERT_FALSE(tooLate.has_value());
  EXPECT_TRUE(tooLate.error().starts_with("invalid modified time: "));
  // The largest count that fits still answers.
  const auto fitting = static_cast<std::int64_t>(std::numeric_limits<std::uint64_t>::max() / 1000);
  EXPECT_EQ(milliseconds_since_epoch(FileTime{fitting, 0}), static_cast<std::uint64_t>(fitting) * 1000);
}

}  // namespace
}  // namespace gbx::host::test
