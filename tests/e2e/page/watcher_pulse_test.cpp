// The Monitoring card's pulsing dot in the real web view. The view is drawn without
// the GPU, so any running CSS animation repaints the page 60 times a second: the dot
// pulses through its animated picture instead, looks as the dot drawn by colour and
// opacity alone did, and keeps still when the desktop asks for less motion.
#include <cairo.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "e2e/page/page_test.hpp"
#include "support/temp_dir.hpp"

namespace gbx::test {
namespace {

using namespace std::chrono_literals;

const Json kWatcherActive = Json::parse(R"([
  {"op":"class","id":"watcher-card","name":"card--active","on":true},
  {"op":"children","id":"watcher-summary",
   "children":[{"tag":"span","classes":["watcher-pulse"]},{"tag":"#text","text":"Active"}]}])");

// getComputedStyle of the dot: its box, its picture and its colour.
constexpr const char* kDotStyle =
    "(() => { const s = getComputedStyle(document.querySelector('#watcher-summary .watcher-pulse'));"
    " return [s.width, s.height, s.borderRadius, s.backgroundImage, s.backgroundColor]; })()";

using WatcherPulseTest = PageTest;

TEST_F(WatcherPulseTest, DotPulsesThroughItsPictureWithNoAnimationRunning) {
  applyAndSettle(kWatcherActive);
  EXPECT_EQ(eval("document.documentElement.getAttribute('data-visibility')"), Json("visible"));
  const Json dot = eval(kDotStyle);
  EXPECT_EQ(dot[0], Json("8px"));
  EXPECT_EQ(dot[1], Json("8px"));
  EXPECT_EQ(dot[2], Json("50%"));
  EXPECT_EQ(dot[3], Json("url(\"glimmerbox://localhost/assets/watcher-pulse.png\")"));
  // The page at rest, watcher on, runs no CSS animation at all.
  EXPECT_EQ(eval("document.getAnimations().length"), 0);
}

// Premultiplied ARGB pixels of an 8 x 8 block of a snapshot.
using Block = std::array<std::uint32_t, 64>;

struct SurfaceDestroy {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDestroy>;

Block blockAt(cairo_surface_t* image, int x, int y) {
  Block block{};
  const auto stride = static_cast<std::ptrdiff_t>(cairo_image_surface_get_stride(image));
  const unsigned char* data = cairo_image_surface_get_data(image);
  for (std::ptrdiff_t row = 0; row < 8; ++row) {
    for (std::ptrdiff_t column = 0; column < 8; ++column) {
      std::uint32_t pixel = 0;
      std::memcpy(&pixel, data + ((y + row) * stride) + ((x + column) * 4), sizeof pixel);
      block[static_cast<std::size_t>((row * 8) + column)] = pixel;
    }
  }
  return block;
}

// Each channel of each pixel within 2 of the other's (the two are drawn in different ways).
bool alike(const Block& a, const Block& b) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    for (unsigned shift = 0; shift < 32; shift += 8) {
      const int left = static_cast<int>((a[i] >> shift) & 0xffU);
      const int right = static_cast<int>((b[i] >> shift) & 0xffU);
      if (std::abs(left - right) > 2) {
        return false;
      }
    }
  }
  return true;
}

TEST_F(WatcherPulseTest, DotShowsThePulsesThreeOpacitiesAsTheDrawnDotDid) {
  applyAndSettle(kWatcherActive);
  // Beside the dot, in the same row of the card and so on the same ground: the dot as
  // it was drawn before, by colour and opacity, still at the pulse's three levels.
  const Json corners = eval(R"((() => {
      const summary = document.getElementById('watcher-summary');
      const dot = summary.querySelector('.watcher-pulse');
      for (const opacity of ['1', '0.625', '0.25']) {
        const still = document.createElement('span');
        still.className = 'watcher-pulse';
        still.style.setProperty('background', 'var(--ok)');
        still.style.setProperty('opacity', opacity);
        summary.insertBefore(still, summary.lastChild);
      }
      return Array.from(summary.querySelectorAll('.watcher-pulse'), (el) => {
        const r = el.getBoundingClientRect();
        return [r.left, r.top];
      });
    })())");
  ASSERT_EQ(corners.size(), 4U);
  for (const auto& corner : corners) {
    ASSERT_EQ(corner[0].get<double>(), std::floor(corner[0].get<double>())) << "whole pixels: " << corner;
    ASSERT_EQ(corner[1].get<double>(), std::floor(corner[1].get<double>())) << "whole pixels: " << corner;
  }

  // Every snapshot shows the dot as one of the three still dots, and within a few
  // cycles it has shown each of them.
  const TempDir dir;
  const auto shot = dir / "page.png";
  std::set<int> levelsSeen;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (levelsSeen.size() < 3 && std::chrono::steady_clock::now() < deadline) {
    auto taken = page().snapshot(shot);
    ASSERT_TRUE(taken.has_value()) << taken.error();
    const Surface image(cairo_image_surface_create_from_png(shot.c_str()));
    ASSERT_EQ(cairo_surface_status(image.get()), CAIRO_STATUS_SUCCESS);
    std::vector<Block> blocks;
    for (const auto& corner : corners) {
      blocks.push_back(blockAt(image.get(), corner[0].get<int>(), corner[1].get<int>()));
    }
    int level = -1;
    for (int i = 0; i < 3; ++i) {
      if (alike(blocks[0], blocks[i + 1])) {
        level = i;
      }
    }
    ASSERT_NE(level, -1) << "the dot showed a look none of the still dots has";
    levelsSeen.insert(level);
    page().runUntil([] { return false; }, 120ms);  // the pulse moves on while the page runs
  }
  EXPECT_EQ(levelsSeen, (std::set<int>{0, 1, 2}));
}

// The desktop's "animations off" setting, which WebKit gives pages as
// prefers-reduced-motion: reduce. Read when a page's process starts.
class LessMotion {
 public:
  LessMotion() : settings_(gtk_settings_get_default()) {
    g_object_get(settings_, "gtk-enable-animations", &was_, nullptr);
    g_object_set(settings_, "gtk-enable-animations", FALSE, nullptr);
  }
  ~LessMotion() { g_object_set(settings_, "gtk-enable-animations", was_, nullptr); }
  LessMotion(const LessMotion&) = delete;
  LessMotion& operator=(const LessMotion&) = delete;

 private:
  GtkSettings* settings_;
  gboolean was_ = TRUE;
};

TEST_F(WatcherPulseTest, DotStaysStillWhenTheDesktopAsksForLessMotion) {
  const LessMotion lessMotion;
  auto opened = tools::PageWindow::open(kWidth, kHeight);
  ASSERT_TRUE(opened.has_value()) << opened.error();
  tools::PageWindow& still = **opened;
  still.apply(kWatcherActive);
  ASSERT_TRUE(still.settle().has_value());
  EXPECT_EQ(still.evaluate("matchMedia('(prefers-reduced-motion: reduce)').matches").value(), true);
  const Json dot = still.evaluate(kDotStyle).value();
  EXPECT_EQ(dot[0], Json("8px"));
  EXPECT_EQ(dot[2], Json("50%"));
  EXPECT_EQ(dot[3], Json("none"));
  EXPECT_EQ(dot[4], Json("rgb(67, 208, 141)"));  // --ok, at full opacity
  EXPECT_EQ(still.evaluate("document.getAnimations().length").value(), 0);
}

}  // namespace
}  // namespace gbx::test
