/*
 * Checks the loop that re-encodes a picture until it fits a byte cap and the source's size, and
 * the arithmetic for scaling a picture to a longest side. A scripted encoder takes the place of a
 * real one: its callback returns answers of chosen lengths and records the size and quality of
 * each request. The tests read the loop's behaviour from those records. If the first answer is
 * over the cap, dimensions and quality fall together; if it is only over the source size, quality
 * falls alone.
 */
#include "platform/codec/encode_budget.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace gbx::platform {
namespace {

struct Attempt {
  PixelSize size;
  double quality;
};

// An encoder whose answer sizes are scripted, one per attempt; it records what it was asked.
class ScriptedEncoder {
 public:
  explicit ScriptedEncoder(std::vector<std::size_t> sizes) : sizes_(std::move(sizes)) {}
  EncodeAt fn() {
    // The callback holds a pointer to this object, so the encoder must outlive it and stay in
    // place.
    return [this](PixelSize size, double quality) {
      attempts.push_back({size, quality});
      // The attempt was recorded just before, so size() - 1 is its index. Once the script runs
      // out, its last size is repeated; an empty script makes at() throw.
      const std::size_t n = sizes_.at(std::min(attempts.size() - 1, sizes_.size() - 1));
      return EncodedImage{std::string(n, 'e'), "image/webp"};
    };
  }
  std::vector<Attempt> attempts;

 private:
  std::vector<std::size_t> sizes_;
};

TEST(EncodeBudget, FirstAnswerWithinCapAndSourceIsKept) {
  ScriptedEncoder encoder({500});
  const EncodedImage answer = encodeWithinBudget({3000, 750}, 0.94, {1000, 800}, encoder.fn());
  EXPECT_EQ(answer.bytes.size(), 500U);
  ASSERT_EQ(encoder.attempts.size(), 1U);
  EXPECT_EQ(encoder.attempts[0].size, (PixelSize{3000, 750}));
  EXPECT_DOUBLE_EQ(encoder.attempts[0].quality, 0.94);
}

TEST(EncodeBudget, AnswerOverTheSourceSizeLowersQualityOnly) {
  // 900 and 850 are under the cap of 10,000 but over the source's 800, and 700 ends the loop. The
  // qualities asked for are 0.9, 0.855 and 0.81225.
  ScriptedEncoder encoder({900, 850, 700});
  const EncodedImage answer = encodeWithinBudget({2000, 1000}, 0.9, {10'000, 800}, encoder.fn());
  EXPECT_EQ(answer.bytes.size(), 700U);
  ASSERT_EQ(encoder.attempts.size(), 3U);
  for (std::size_t i = 0; i < encoder.attempts.size(); ++i) {
    EXPECT_EQ(encoder.attempts[i].size, (PixelSize{2000, 1000}));
    EXPECT_NEAR(encoder.attempts[i].quality, 0.9 * std::pow(0.95, static_cast<double>(i)), 1e-12);
  }
}

TEST(EncodeBudget, FirstAnswerOverTheCapShrinksBothSidesEachTime) {
  ScriptedEncoder encoder({5000, 4000, 3000, 900});
  const EncodedImage answer = encodeWithinBudget({3000, 750}, 0.94, {1000, 100'000}, encoder.fn());
  EXPECT_EQ(answer.bytes.size(), 900U);
  // Each step takes 95 % of the previous, already truncated size: 2850 gives 2707.5, cut to 2707,
  // and that gives 2571.65, cut to 2571. Scaling the original 3000 by 0.95 cubed would give 2572
  // instead.
  const std::vector<PixelSize> expectedSizes = {{3000, 750}, {2850, 712}, {2707, 676}, {2571, 642}};
  ASSERT_EQ(encoder.attempts.size(), expectedSizes.size());
  for (std::size_t i = 0; i < expectedSizes.size(); ++i) {
    EXPECT_EQ(encoder.attempts[i].size, expectedSizes[i]) << "attempt " << i;
    EXPECT_NEAR(encoder.attempts[i].quality, 0.94 * std::pow(0.95, static_cast<double>(i)), 1e-12);
  }
}

TEST(EncodeBudget, ShrinkingGoesOnWhileOverTheSourceOnceTheFirstWasOverTheCap) {
  // Under the cap after the second try but still above the source: the size keeps falling.
  ScriptedEncoder encoder({5000, 900, 700});
  (void)encodeWithinBudget({100, 100}, 0.9, {1000, 800}, encoder.fn());
  ASSERT_EQ(encoder.attempts.size(), 3U);
  // 100 becomes 95, and 95 x 0.95 = 90.25 is cut to 90.
  EXPECT_EQ(encoder.attempts[2].size, (PixelSize{90, 90}));
}

TEST(EncodeBudget, GivesUpAfterTenMoreEncodesWithTheLastAnswer) {
  std::vector<std::size_t> sizes;
  for (std::size_t i = 0; i < 20; ++i) {
    // Every size differs, so the length of the answer tells which attempt it came from: the
    // eleventh has index 10 and 9,990 bytes.
    sizes.push_back(10'000 - i);
  }
  ScriptedEncoder encoder(sizes);
  const EncodedImage answer = encodeWithinBudget({20, 1}, 0.5, {1000, 1000}, encoder.fn());
  ASSERT_EQ(encoder.attempts.size(), 11U);
  EXPECT_EQ(answer.bytes.size(), 10'000U - 10);
  // 20 x 0.95 is 19 exactly; after that every step cuts off a pixel, and a side never falls below one.
  EXPECT_EQ(encoder.attempts[1].size, (PixelSize{19, 1}));
  EXPECT_EQ(encoder.attempts.back().size, (PixelSize{10, 1}));
}

TEST(EncodeBudget, AnswerExactlyAtTheCapAndTheSourceSizeFits) {
  // Both limits are inclusive, so an answer of exactly 1000 bytes needs no second attempt.
  ScriptedEncoder encoder({1000});
  (void)encodeWithinBudget({10, 10}, 0.8, {1000, 1000}, encoder.fn());
  EXPECT_EQ(encoder.attempts.size(), 1U);
}

TEST(EncodeBudget, CapOfThreeMegabytesIsThreeMebibytes) {
  EXPECT_EQ(capBytesFor(3), 3U * 1024 * 1024);
}

struct FitCase {
  PixelSize size;
  int maxSide;
  PixelSize fitted;
};

TEST(FitWithin, ScalesProportionallyOnlyWhenASideIsTooLong) {
  // The shorter side is rounded, not cut: 2880 x 3000 / 5120 = 1687.5 gives 1688, and 2 x 3000 /
  // 9000 = 0.67 gives 1, so a thin picture keeps a pixel. A maximum of 0 means no limit, and
  // smaller pictures are not enlarged.
  const FitCase cases[] = {
      {{4000, 1000}, 3000, {3000, 750}},  {{4000, 1000}, 2560, {2560, 640}},
      {{4000, 1000}, 2200, {2200, 550}},  {{1000, 4000}, 3000, {750, 3000}},
      {{5120, 2880}, 3000, {3000, 1688}}, {{2880, 1800}, 2560, {2560, 1600}},
      {{1920, 1080}, 2200, {1920, 1080}}, {{3000, 3000}, 3000, {3000, 3000}},
      {{3001, 10}, 3000, {3000, 10}},     {{9000, 2}, 3000, {3000, 1}},
      {{800, 600}, 0, {800, 600}},
  };
  for (const FitCase& c : cases) {
    EXPECT_EQ(fitWithin(c.size, c.maxSide), c.fitted)
        << c.size.width << "x" << c.size.height << " within " << c.maxSide;
  }
}

}  // namespace
}  // namespace gbx::platform
