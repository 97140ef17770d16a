/*
 * Checks the image codec through the fixture's compress, which makes one answer, and compressEach,
 * which makes one per entry of a list of options. Sources are generated pictures encoded in
 * memory, and answers are decoded again to look at their size, bands, metadata and pixels. Several
 * tests run both calls on the same input, because a shared run over the ladder has to agree with
 * single calls, in its errors as well as its bytes.
 */
#include "platform/codec/vips_image_codec.hpp"

#include <gtest/gtest.h>

#include "integration/codec/codec_fixture.hpp"
#include "platform/codec/pixel_size.hpp"
#include "ui/recompress/ladder.hpp"

namespace gbx::platform {
namespace {

using test::decoded;
using test::optionsFor;
using test::pixelAt;

class VipsImageCodecTest : public test::CodecFixture {};

// The 4000 x 1000 source is wider than every limit and has a 4:1 ratio, so each height is a
// quarter of the limit: 3000 gives 750, 2560 gives 640 and 2200 gives 550.
TEST_F(VipsImageCodecTest, ScalesTheLongerSideToEachRungsLimit) {
  const std::string png = test::pngBytes(test::screenshotLike(4000, 1000));
  const std::vector<CompressOptions> ladder = ui::ladderOptions();
  // One size per rung, in ladder order. A change to the ladder's length, order or limits needs the
  // same change here.
  const PixelSize expected[] = {{3000, 750}, {2560, 640}, {2560, 640}, {2200, 550},
                                {3000, 750}, {2560, 640}, {2200, 550}};

  const std::vector<CompressResult> shared = compressEach(png, "image/png", ladder);
  // The loop indexes the answers by rung, so the test stops here if the counts differ.
  ASSERT_EQ(shared.size(), ladder.size());
  for (std::size_t i = 0; i < ladder.size(); ++i) {
    SCOPED_TRACE("rung " + std::to_string(i));
    ASSERT_TRUE(shared[i].has_value()) << shared[i].error();
    EXPECT_EQ(shared[i]->type, ladder[i].fileType);
    const vips::VImage picture = decoded(shared[i]->bytes);
    EXPECT_EQ((PixelSize{picture.width(), picture.height()}), expected[i]);
  }
  // One call on its own scales the same way.
  const CompressResult single = compress(png, "image/png", ladder[3]);
  // Rung 3 has the limit 2200, the same as the fourth entry of the table above.
  ASSERT_TRUE(single.has_value()) << single.error();
  EXPECT_EQ(decoded(single->bytes).width(), 2200);
  EXPECT_EQ(decoded(single->bytes).height(), 550);
}

TEST_F(VipsImageCodecTest, SmallerPicturesKeepTheirSize) {
  const std::string png = test::pngBytes(test::screenshotLike(640, 400));
  // The limit of 3000 is far above 640, so scaling up to it would show in the size.
  const CompressResult answer = compress(png, "image/png", optionsFor(3000, 0.94, "image/webp"));
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(decoded(answer->bytes).width(), 640);
  EXPECT_EQ(decoded(answer->bytes).height(), 400);
}

TEST_F(VipsImageCodecTest, BringsThePictureUprightAndDropsItsMetadata) {
  // Stored sideways: red left half, blue right half, with orientation 6 (turn clockwise to view).
  vips::VImage stored = test::solid(120, 60, {220, 20, 20}).insert(test::solid(60, 60, {20, 20, 220}), 60, 0);
  const std::string jpeg = test::jpegBytes(stored, 6);
  // decoded() does not turn the picture, so this confirms that the tag really reached the file
  // before the codec is asked to act on it.
  ASSERT_EQ(decoded(jpeg).get_int(VIPS_META_ORIENTATION), 6);

  for (const char* type : {"image/webp", "image/jpeg"}) {
    SCOPED_TRACE(type);
    const CompressResult answer = compress(jpeg, "image/jpeg", optionsFor(3000, 0.9, type, 3));
    ASSERT_TRUE(answer.has_value()) << answer.error();
    const vips::VImage picture = decoded(answer->bytes);
    // The stored 120 x 60 picture becomes 60 x 120 once turned. A clockwise quarter turn moves the
    // left side to the top, with the border between the colours at row 60.
    EXPECT_EQ(picture.width(), 60);
    EXPECT_EQ(picture.height(), 120);
    // The sampled points lie 40 rows from that border and the thresholds are loose, since both
    // output formats are lossy here.
    EXPECT_GT(pixelAt(picture, 30, 20)[0], 150);  // the red half is on top
    EXPECT_LT(pixelAt(picture, 30, 20)[2], 100);
    EXPECT_GT(pixelAt(picture, 30, 100)[2], 150);  // the blue half below
    // get_typeof returns 0 for a field that is absent.
    EXPECT_EQ(picture.get_typeof(VIPS_META_EXIF_NAME), 0);
    EXPECT_EQ(picture.get_typeof(VIPS_META_ICC_NAME), 0);
  }
}

TEST_F(VipsImageCodecTest, KeptMetadataNoLongerAsksViewersToTurnThePicture) {
  vips::VImage stored = test::solid(120, 60, {220, 20, 20});
  const std::string jpeg = test::jpegBytes(stored, 6);
  CompressOptions options = optionsFor(3000, 0.9, "image/jpeg");
  // With the EXIF block kept, the turn must happen once only. Width 60 shows that the pixels were
  // turned, and orientation 1 that a viewer will not turn them again.
  options.preserveExif = true;
  const CompressResult answer = compress(jpeg, "image/jpeg", options);
  ASSERT_TRUE(answer.has_value()) << answer.error();
  const vips::VImage picture = decoded(answer->bytes);
  EXPECT_EQ(picture.width(), 60);
  EXPECT_NE(picture.get_typeof(VIPS_META_EXIF_NAME), 0);
  EXPECT_EQ(picture.get_int(VIPS_META_ORIENTATION), 1);
}

TEST_F(VipsImageCodecTest, NonImageTypeFailsWithTheExactText) {
  const std::string png = test::pngBytes(test::solid(8, 8, {1, 2, 3}));
  // The bytes are a valid PNG, so only the declared type can cause the failure. "Image/png" is
  // refused too, which makes the check case-sensitive.
  for (const char* type : {"application/octet-stream", "", "text/plain", "Image/png"}) {
    SCOPED_TRACE(type);
    const CompressResult single = compress(png, type, optionsFor(3000, 0.9, "image/webp"));
    ASSERT_FALSE(single.has_value());
    EXPECT_EQ(single.error(), "The file given is not an image");
    const std::vector<CompressResult> each = compressEach(png, type, ui::ladderOptions());
    // A refused type still yields one error per rung, not a single error or an empty list.
    ASSERT_EQ(each.size(), 7U);
    for (const CompressResult& r : each) {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error(), "The file given is not an image");
    }
  }
}

TEST_F(VipsImageCodecTest, UndecodableFilesFailWithAClearError) {
  const std::string png = test::pngBytes(test::screenshotLike(300, 200));
  struct Case {
    const char* label;
    std::string bytes;
    const char* message;
  };
  // Every case is declared as image/png below, so the error has to come from the bytes themselves.
  // The TIFF is a complete file that is refused because its format is not on the accepted list.
  // Messages are compared as prefixes, which leaves the end of the truncated PNG's message open.
  const Case cases[] = {
      {"random bytes", "this is not a picture at all",
       "The image could not be decoded: its format is not recognised"},
      {"empty file", "", "The image could not be decoded: its format is not recognised"},
      {"truncated PNG", png.substr(0, png.size() / 2), "The image could not be decoded"},
      {"TIFF", test::encodedAs(test::solid(8, 8, {1, 2, 3}), ".tif"),
       "The image could not be decoded: only PNG, JPEG, WebP and GIF images are accepted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const CompressResult single = compress(c.bytes, "image/png", optionsFor(3000, 0.9, "image/webp"));
    ASSERT_FALSE(single.has_value());
    EXPECT_TRUE(single.error().starts_with(c.message)) << single.error();
    const std::vector<CompressResult> each = compressEach(c.bytes, "image/png", ui::ladderOptions());
    for (const CompressResult& r : each) {
      ASSERT_FALSE(r.has_value());
      // The shared run must report the same full text as the single call, not just the same
      // prefix.
      EXPECT_EQ(r.error(), single.error());
    }
  }
}

TEST_F(VipsImageCodecTest, JpegFlattensTransparencyOntoWhiteAndWebpKeepsIt) {
  vips::VImage picture =
      test::solid(64, 64, {200, 30, 30, 0}).insert(test::solid(32, 32, {200, 30, 30, 255}), 0, 0);
  // The transparent area hides the same red as the opaque corner. If alpha were merely dropped,
  // the point (50, 50) would come out near {200, 30, 30} and fail the check for white.
  const std::string png = test::pngBytes(picture);

  const CompressResult jpeg = compress(png, "image/png", optionsFor(3000, 0.92, "image/jpeg"));
  ASSERT_TRUE(jpeg.has_value()) << jpeg.error();
  const vips::VImage flat = decoded(jpeg->bytes);
  EXPECT_EQ(flat.bands(), 3);
  // JPEG is lossy, so values slightly below 255 are accepted as white.
  for (double v : pixelAt(flat, 50, 50)) {
    EXPECT_GT(v, 245);  // white where the source was transparent
  }
  EXPECT_GT(pixelAt(flat, 10, 10)[0], 150);

  const CompressResult webp = compress(png, "image/png", optionsFor(3000, 0.92, "image/webp"));
  ASSERT_TRUE(webp.has_value()) << webp.error();
  const vips::VImage withAlpha = decoded(webp->bytes);
  // The alpha value is read at index 3, so a picture without a fourth band must stop the test
  // here.
  ASSERT_EQ(withAlpha.bands(), 4);
  EXPECT_EQ(pixelAt(withAlpha, 50, 50)[3], 0);
  EXPECT_EQ(pixelAt(withAlpha, 10, 10)[3], 255);
}

TEST_F(VipsImageCodecTest, AnswerOverTheCapIsEncodedAgainSmaller) {
  const std::string png = test::pngBytes(test::noise(400, 300));
  // A cap of about 20 KB, which noise at this size cannot meet at the first try.
  const CompressResult answer = compress(png, "image/png", optionsFor(3000, 0.94, "image/webp", 0.02));
  ASSERT_TRUE(answer.has_value()) << answer.error();
  const vips::VImage picture = decoded(answer->bytes);
  // 380 is 95% of the original 400, so the picture must have lost at least a twentieth of its
  // width.
  EXPECT_LE(picture.width(), 380);
  // A width of 380 would go with a height of 285; the tolerance covers the rounding of both sides.
  EXPECT_NEAR(picture.height(), picture.width() * 0.75, 1.5);  // both sides shrink together
}

TEST_F(VipsImageCodecTest, AnswerOverTheSourceSizeKeepsThePictureSize) {
  // A flat PNG is tiny; a high-quality JPEG of it is not, so only the quality falls.
  const std::string png = test::pngBytes(test::solid(300, 200, {10, 120, 200}));
  // Unlike the test above, this passes no cap of its own. The assertions cover the picture size
  // alone, not the byte count or the quality reached.
  const CompressResult answer = compress(png, "image/png", optionsFor(3000, 0.94, "image/jpeg"));
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(decoded(answer->bytes).width(), 300);
  EXPECT_EQ(decoded(answer->bytes).height(), 200);
}

TEST_F(VipsImageCodecTest, DecodesTheUsualSourceFormats) {
  const vips::VImage picture = test::screenshotLike(320, 200);
  struct Case {
    const char* label;
    std::string bytes;
    const char* type;
  };
  // The same picture is stored with three bands, with a partly opaque alpha of 200, as one grey
  // band and with 16-bit samples, so that differences in pixel layout meet the same expectations.
  const Case cases[] = {
      {"RGB PNG", test::pngBytes(picture), "image/png"},
      {"RGBA PNG", test::pngBytes(picture.bandjoin_const({200})), "image/png"},
      {"grey PNG", test::pngBytes(picture.colourspace(VIPS_INTERPRETATION_B_W)), "image/png"},
      {"16-bit PNG", test::pngBytes(picture.colourspace(VIPS_INTERPRETATION_RGB16)), "image/png"},
      {"JPEG", test::jpegBytes(picture), "image/jpeg"},
      {"WebP", test::encodedAs(picture, ".webp"), "image/webp"},
      {"GIF", test::encodedAs(picture, ".gif"), "image/gif"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (const char* type : {"image/webp", "image/jpeg"}) {
      const CompressResult answer = compress(c.bytes, c.type, optionsFor(160, 0.9, type));
      ASSERT_TRUE(answer.has_value()) << answer.error();
      EXPECT_EQ(answer->type, type);
      const vips::VImage out = decoded(answer->bytes);
      // The limit of 160 halves 320 x 200 to 160 x 100.
      EXPECT_EQ(out.width(), 160);
      EXPECT_EQ(out.height(), 100);
      // Grey sources must come out as colour as well, so one band is not enough.
      EXPECT_GE(out.bands(), 3);
    }
  }
}

TEST_F(VipsImageCodecTest, SharedEncodesEqualIndependentCalls) {
  // Wider than every rung's limit, so that all three fitted sizes are made and shared.
  vips::VImage shot = test::screenshotLike(3200, 500);
  // A window capture: the picture on a transparent margin.
  vips::VImage windowCapture =
      test::solid(3300, 600, {0, 0, 0, 0}).insert(shot.bandjoin_const({255}), 50, 50);
  struct Case {
    const char* label;
    std::string bytes;
    const char* type;
  };
  // The capture leaves 50 pixels on each side: 50 + 3200 + 50 = 3300 and 50 + 500 + 50 = 600. It
  // takes the transparent path, while the other two cases are opaque.
  const Case cases[] = {
      {"PNG", test::pngBytes(shot), "image/png"},
      {"PNG with transparency", test::pngBytes(windowCapture), "image/png"},
      {"JPEG", test::jpegBytes(shot), "image/jpeg"},
  };
  const std::vector<CompressOptions> ladder = ui::ladderOptions();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // compressEach may reuse work between rungs, but a rung's answer must not depend on which
    // others were asked for. Each one is therefore compared with a fresh call using the same
    // options.
    const std::vector<CompressResult> shared = compressEach(c.bytes, c.type, ladder);
    ASSERT_EQ(shared.size(), ladder.size());
    for (std::size_t i = 0; i < ladder.size(); ++i) {
      const CompressResult single = compress(c.bytes, c.type, ladder[i]);
      ASSERT_TRUE(single.has_value()) << single.error();
      ASSERT_TRUE(shared[i].has_value()) << shared[i].error();
      EXPECT_EQ(shared[i]->type, single->type) << "rung " << i;
      // Compared inside EXPECT_TRUE so that a mismatch names the rung instead of printing two
      // binary files.
      EXPECT_TRUE(shared[i]->bytes == single->bytes) << "rung " << i << " differs";
    }
  }
}

}  // namespace
}  // namespace gbx::platform
