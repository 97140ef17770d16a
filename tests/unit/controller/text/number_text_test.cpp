/*
 * Checks numberText, which writes a double in plain decimal, and roundHalfUp, which sends ties
 * towards positive infinity.
 */
#include "ui/controller/text/number_text.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace gbx::ui {
namespace {

TEST(NumberText, ShortestDecimalWithoutExponent) {
  const std::pair<double, const char*> cases[] = {
      {0, "0"},
      {-0.0, "0"},
      {42, "42"},
      {42.5, "42.5"},
      {100, "100"},
      {0.1, "0.1"},
      {1e21, "1000000000000000000000"},
      {-3, "-3"},
      {1e-7, "0.0000001"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "Infinity"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(numberText(value), text) << value;
  }
}

TEST(NumberText, RoundingTakesHalvesUp) {
  // Taking the floor of x + 0.5 would turn 0.49999999999999994 into 1, because the sum itself
  // rounds to 1.0; the expected result is 0. The tie -2.5 goes up to -2.
  const std::pair<double, double> cases[] = {
      {42.5, 43}, {42.49, 42}, {-2.5, -2}, {-2.51, -3}, {0.49999999999999994, 0}, {89.5, 90}, {7, 7},
  };
  for (const auto& [value, rounded] : cases) {
    EXPECT_EQ(roundHalfUp(value), rounded) << value;
  }
}

}  // namespace
}  // namespace gbx::ui
