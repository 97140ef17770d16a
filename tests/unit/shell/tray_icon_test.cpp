/*
 * Checks the built-in tray image in memory and the PNG that write_tray_icon makes of it. The pixel
 * test looks at transparency, colour and coverage. The file tests check permissions, decode the
 * PNG with gdk-pixbuf and compare it with tray_icon_rgba(), then cover replacing an old file and a
 * folder that cannot be created.
 */
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "host/shell/gobject_ptr.hpp"
#include "host/shell/tray.hpp"
#include "host/shell/tray_icon_image.hpp"
#include "support/temp_dir.hpp"

namespace gbx::host {
namespace {

struct Rgba {
  int r, g, b, a;
};

// Pixels lie row by row, four bytes each in the order r, g, b, a. With a side of 32, (31, 0)
// starts at byte 124 and (31, 31) at byte 4092, the last pixel of the 4096 bytes. x and y must lie
// within 0 to 31, as nothing checks them here.
Rgba pixelAt(const TrayIconPixels& pixels, int x, int y) {
  const auto* p = &pixels[(static_cast<std::size_t>(y) * kTrayIconSide + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

TEST(TrayIconImage, ThirtyTwoSquareFullColourWithTransparentCorners) {
  const TrayIconPixels pixels = tray_icon_rgba();
  static_assert(kTrayIconBytes == 4096);

  for (auto [x, y] : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}}) {
    EXPECT_EQ(pixelAt(pixels, x, y).a, 0) << x << "," << y;  // rounded corners
  }
  bool coloured = false;
  bool white = false;
  int opaque = 0;
  for (int y = 0; y < kTrayIconSide; ++y) {
    for (int x = 0; x < kTrayIconSide; ++x) {
      const Rgba p = pixelAt(pixels, x, y);
      opaque += p.a == 255 ? 1 : 0;
      // Equal r, g and b make a grey, so one opaque pixel where they differ is enough.
      coloured = coloured || (p.a == 255 && (p.r != p.g || p.g != p.b));
      white = white || (p.a == 255 && p.r == 255 && p.g == 255 && p.b == 255);
    }
  }
  EXPECT_TRUE(coloured) << "a grey image would be taken for a template icon";
  EXPECT_TRUE(white) << "the sparkle is missing";
  // The bound is 768 of the 1024 pixels, so rounded corners pass but a mostly empty image does
  // not.
  EXPECT_GT(opaque, 32 * 32 * 3 / 4);
}

TEST(TrayIconFile, WritesTheImageAsAPrivatePng) {
  test::TempDir dir;
  // The test makes neither level, so write_tray_icon has to create both.
  const auto folder = dir / "runtime" / "app";
  auto written = write_tray_icon(folder);
  ASSERT_TRUE(written.has_value()) << written.error();
  EXPECT_EQ(*written, folder / "main-tray.png");
  // The mask keeps the nine rwx bits and drops set-id and sticky bits. What remains must be 0700
  // for the folder and, below, 0600 for the file.
  EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  EXPECT_EQ(std::filesystem::status(*written).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  GError* error = nullptr;
  GObjectPtr<GdkPixbuf> decoded = adopt(gdk_pixbuf_new_from_file(written->c_str(), &error));
  ASSERT_TRUE(decoded) << (error != nullptr ? error->message : "");
  ASSERT_EQ(gdk_pixbuf_get_width(decoded.get()), 32);
  ASSERT_EQ(gdk_pixbuf_get_height(decoded.get()), 32);
  ASSERT_TRUE(gdk_pixbuf_get_has_alpha(decoded.get()));
  const TrayIconPixels expected = tray_icon_rgba();
  const guchar* rows = gdk_pixbuf_read_pixels(decoded.get());
  // A pixbuf row may be padded beyond its 128 bytes of pixels, so rows are found by the stride and
  // compared one at a time.
  const int stride = gdk_pixbuf_get_rowstride(decoded.get());
  for (int y = 0; y < 32; ++y) {
    ASSERT_EQ(0, std::memcmp(rows + static_cast<std::ptrdiff_t>(y) * stride, &expected[y * 32 * 4], 32 * 4))
        << "row " << y;
  }
}

TEST(TrayIconFile, RewritingReplacesTheFile) {
  test::TempDir dir;
  std::filesystem::create_directories(dir / "icons");
  // The temporary stream closes at the end of this statement, so the five bytes are on file before
  // the rewrite. A size above 100 then shows that they were replaced.
  std::ofstream(dir / "icons" / "main-tray.png") << "stale";
  auto written = write_tray_icon(dir / "icons");
  ASSERT_TRUE(written.has_value()) << written.error();
  EXPECT_GT(std::filesystem::file_size(*written), 100U);
}

TEST(TrayIconFile, UnusableFolderGivesAClearError) {
  test::TempDir dir;
  // A regular file stands where a parent folder is needed, which makes creating the folder fail.
  std::ofstream(dir / "plain-file") << "x";
  auto written = write_tray_icon(dir / "plain-file" / "icons");
  ASSERT_FALSE(written.has_value());
  // rfind with position 0 tests for a prefix; the system's own reason after the colon is left
  // open.
  EXPECT_EQ(written.error().rfind(
                "cannot create the tray icon folder " + (dir / "plain-file" / "icons").string() + ": ", 0),
            0U)
      << written.error();
}

}  // namespace
}  // namespace gbx::host
