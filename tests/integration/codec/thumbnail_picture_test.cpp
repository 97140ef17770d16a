/*
 * Checks makeThumbnailPicture by giving it encoded files and a limit of 512 for the longer side. A
 * successful result is judged by its pixels, the original size and the MIME type, a failed one by
 * its error text. The sources are generated in the tests, so the expected sizes follow from the
 * numbers passed to the generators.
 */
#include "platform/codec/thumbnail_picture.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "integration/codec/png_kinds.hpp"
#include "integration/codec/test_images.hpp"

namespace gbx::platform {
namespace {

using vips::VImage;

// Mean absolute difference of two same-sized pictures, over their colour bands.
double meanDifference(const VImage& a, const VImage& b) {
  // Only the first three bands count, because the thumbnail has an alpha band that the reference
  // picture may lack.
  return (a.extract_band(0, VImage::option()->set("n", 3)).cast(VIPS_FORMAT_FLOAT) -
          b.extract_band(0, VImage::option()->set("n", 3)).cast(VIPS_FORMAT_FLOAT))
      .abs()
      .avg();
}

// Each test may run alone in its process: libvips is started first, as the
// program starts it before any picture work.
class ThumbnailPicture : public ::testing::Test {
 protected:
  // Some tests call libvips directly before any helper that would start it, such as the stripes
  // made from VImage::xyz.
  void SetUp() override { (void)test::vipsRuntime(); }
};

// 1250 * 512 / 2000 = 320, so the height comes out without rounding.
TEST_F(ThumbnailPicture, APngShrunkWhileDecodedLooksLikeLibvipsOwnThumbnail) {
  const std::string png = test::pngBytes(test::screenshotLike(2000, 1250));
  const auto made = makeThumbnailPicture(png, 512);
  ASSERT_TRUE(made.has_value()) << made.error();
  EXPECT_EQ(made->pixels.width(), 512);
  EXPECT_EQ(made->pixels.height(), 320);
  EXPECT_EQ(made->pixels.bands(), 4);
  EXPECT_EQ(made->original, (PixelSize{2000, 1250}));
  EXPECT_EQ(made->mimeType, "image/png");

  // The blob gets no free function and only points at the bytes of png, which must outlive it. The
  // limit of 4 is a mean on the 0 to 255 scale, so small resampling differences pass.
  const VImage reference = VImage::thumbnail_buffer(vips_blob_new(nullptr, png.data(), png.size()), 512);
  ASSERT_EQ(reference.width(), 512);
  EXPECT_LT(meanDifference(made->pixels, reference), 4.0);
}

TEST_F(ThumbnailPicture, TransparentPixelsDoNotTintTheirNeighbours) {
  // Columns of invisible red between columns of opaque blue.
  const VImage column = VImage::xyz(2048, 64)[0];
  const VImage stripes =
      ((column % 2) == 0)
          .ifthenelse(std::vector<double>{255, 0, 0, 0}, std::vector<double>{0, 0, 255, 255})
          .cast(VIPS_FORMAT_UCHAR)
          .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
  // Shrinking 2048 to 512 merges four columns, two red and two blue. Alpha averages to (0 + 0 +
  // 255 + 255) / 4, about 128. Colour has to be weighted by alpha to stay pure blue; a plain
  // average would leave red near 128 as well.
  const auto made = makeThumbnailPicture(test::pngBytes(stripes), 512);
  ASSERT_TRUE(made.has_value()) << made.error();
  const std::vector<double> pixel = test::pixelAt(made->pixels, 200, 5);
  EXPECT_LT(pixel[0], 3);
  EXPECT_GT(pixel[2], 250);
  EXPECT_NEAR(pixel[3], 128, 3);
}

TEST_F(ThumbnailPicture, EveryKindOfPngGivesAnUprightRgbaPicture) {
  using test::PngKind;
  const PngKind kinds[] = {
      PngKind("grey 1", 0, 1),
      PngKind("grey 16 tRNS", 0, 16).transparent(),
      PngKind("palette 4 tRNS", 3, 4).transparent(),
      PngKind("rgba 16", 6, 16),
      PngKind("interlaced rgb 8", 2, 8).interlace(),
      PngKind("turned 6", 2, 8).turned(6),
  };
  for (const test::PngKind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    const auto made = makeThumbnailPicture(test::pngOfKind(kind, 1200, 300), 512);
    ASSERT_TRUE(made.has_value()) << made.error();
    EXPECT_EQ(made->pixels.bands(), 4);
    EXPECT_EQ(made->pixels.format(), VIPS_FORMAT_UCHAR);
    // Orientation 6 is a quarter turn, so the sides swap: 1200 x 300 is reported as 300 x 1200 and
    // shrinks to 128 x 512 instead of 512 x 128.
    const bool turned = kind.orientation == 6;
    EXPECT_EQ(made->original, turned ? (PixelSize{300, 1200}) : (PixelSize{1200, 300}));
    EXPECT_EQ(made->pixels.width(), turned ? 128 : 512);
    EXPECT_EQ(made->pixels.height(), turned ? 512 : 128);
  }
}

TEST_F(ThumbnailPicture, OtherFormatsAreShrunkOnLoad) {
  const VImage picture = test::screenshotLike(1500, 1000);
  for (const char* suffix : {".jpg", ".webp"}) {
    SCOPED_TRACE(suffix);
    const auto made = makeThumbnailPicture(test::encodedAs(picture, suffix), 512);
    ASSERT_TRUE(made.has_value()) << made.error();
    EXPECT_EQ(made->pixels.width(), 512);
    // 1000 * 512 / 1500 is 341.3, rounded to 341.
    EXPECT_EQ(made->pixels.height(), 341);
    EXPECT_EQ(made->pixels.bands(), 4);
  }
  const auto small = makeThumbnailPicture(test::pngBytes(test::screenshotLike(300, 200)), 512);
  ASSERT_TRUE(small.has_value());
  EXPECT_EQ(small->pixels.width(), 300) << "never enlarged";
}

TEST_F(ThumbnailPicture, WhatCannotBeDecodedSaysWhy) {
  EXPECT_EQ(makeThumbnailPicture("plain text", 512),
            std::unexpected(std::string("The image could not be decoded: its format is not recognised")));
  const std::string png = test::pngBytes(test::screenshotLike(800, 600));
  // Half of the file still starts with the PNG signature, so this fails later than the plain text
  // above. Only the start of the message is fixed, as the rest depends on where decoding stops.
  const auto truncated = makeThumbnailPicture(png.substr(0, png.size() / 2), 512);
  ASSERT_FALSE(truncated.has_value());
  EXPECT_TRUE(truncated.error().starts_with("The image could not be decoded")) << truncated.error();
}

}  // namespace
}  // namespace gbx::platform
