#include "host/shell/minimum_size.hpp"

#include <gtest/gtest.h>

#include <ostream>

namespace gbx::host {
namespace {

struct MonitorCase {
  PixelSize monitor;
  PixelSize minimum;
  friend void PrintTo(const MonitorCase& c, std::ostream* out) {
    *out << c.monitor.width << "x" << c.monitor.height << " gives " << c.minimum.width << "x"
         << c.minimum.height;
  }
};

class MinimumSizeTest : public ::testing::TestWithParam<MonitorCase> {};

TEST_P(MinimumSizeTest, FortyPercentOfTheMonitorWithAFloor) {
  EXPECT_EQ(minimum_window_size(GetParam().monitor), GetParam().minimum)
      << GetParam().monitor.width << " x " << GetParam().monitor.height;
}

INSTANTIATE_TEST_SUITE_P(
    Monitors, MinimumSizeTest,
    ::testing::Values(MonitorCase{{1920, 1080}, {900, 700}},   // both sides at the floor
                      MonitorCase{{2560, 1600}, {1024, 700}},  // width above, height at the floor
                      MonitorCase{{5120, 2880}, {2048, 1152}},
                      MonitorCase{{2562, 1600}, {1025, 700}},  // 1024.8 rounds up
                      MonitorCase{{2561, 1600}, {1024, 700}},  // 1024.4 rounds down
                      MonitorCase{{2250, 1750}, {900, 700}},   // exactly at the floor
                      MonitorCase{{2253, 1753}, {901, 701}},   // 901.2 and 701.2, just above it
                      MonitorCase{{0, 0}, {900, 700}},
                      MonitorCase{{4294967295U, 4294967295U}, {1717986918U, 1717986918U}}));  // no overflow

}  // namespace
}  // namespace gbx::host
