// The ladder on the real codec: the shared form against the independent one,
// and failures reaching the caller.
#include <gtest/gtest.h>

#include "core/named_error.hpp"
#include "integration/codec/codec_fixture.hpp"
#include "ui/recompress/ladder.hpp"
#include "ui/recompress/ladder_recompressor.hpp"

namespace gbx::ui {
namespace {

class LadderOnVipsTest : public test::CodecFixture {
 protected:
  FileObject recompress(FileObject source, LadderPasses passes) {
    LadderRecompressor recompressor(codec, passes);
    return test::awaitOn(loop, recompressor.recompressForUpload(std::move(source)));
  }

  std::string failureOf(FileObject source, LadderPasses passes) {
    try {
      recompress(std::move(source), passes);
    } catch (const core::NamedError& e) {
      return e.what();
    }
    return "no failure";
  }
};

TEST_F(LadderOnVipsTest, SharedFormSendsExactlyWhatTheIndependentFormSends) {
  const FileObject source{test::pngBytes(test::screenshotLike(1280, 800)), "Screenshot 2024.png",
                          "image/png"};
  const FileObject independent = recompress(source, LadderPasses::independent);
  const FileObject shared = recompress(source, LadderPasses::shared);
  EXPECT_EQ(shared.name, independent.name);
  EXPECT_EQ(shared.type, independent.type);
  EXPECT_TRUE(shared.bytes == independent.bytes);
  // A busy window compresses far below its PNG; the rendition is sent.
  EXPECT_EQ(shared.name, "Screenshot 2024.webp");
  EXPECT_LT(shared.bytes.size(), source.bytes.size() / 2);
}

TEST_F(LadderOnVipsTest, EveryRenditionIsWhatOneCallEachOnLibvipsOwnDecoderGives) {
  // The program's form (libspng, sizes scaled on the pool, encodes started as
  // their size exists) against seven independent calls that read the PNG with
  // libvips, for the kinds of PNG screenshots come in.
  platform::EncoderSettings libvipsReads;
  libvipsReads.pngDecoder = platform::PngDecoder::libvips;
  platform::VipsImageCodec reference{loop, pool, test::vipsRuntime(), libvipsReads};

  const vips::VImage window = test::screenshotLike(2600, 1400);
  vips::VImage p3 = window.copy();
  VipsBlob* profile = vips::VImage::profile_load("p3");
  std::size_t profileLength = 0;
  const void* profileData = vips_blob_get(profile, &profileLength);
  vips_image_set_blob_copy(p3.get_image(), VIPS_META_ICC_NAME, profileData, profileLength);
  vips_area_unref(VIPS_AREA(profile));
  const vips::VImage withAlpha = window.bandjoin_const({255});
  const vips::VImage hole = test::solid(400, 300, {0, 0, 0, 0});
  struct Case {
    const char* what;
    std::string png;
  };
  const Case cases[] = {
      {"rgb, scaled while it is decoded", test::pngBytes(window)},
      {"opaque alpha", test::pngBytes(withAlpha)},
      {"transparent part", test::pngBytes(withAlpha.insert(hole, 100, 100))},
      {"16-bit interlaced",
       test::encodedAs((window.cast(VIPS_FORMAT_USHORT) * 257)
                           .cast(VIPS_FORMAT_USHORT)
                           .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_RGB16)),
                       ".png[bitdepth=16,interlace]")},
      {"display p3", test::pngBytes(p3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<platform::CompressOptions> ladder = ladderOptions();
    const auto shared = test::awaitOn(loop, codec.compressEach({c.png, "image/png"}, ladder));
    ASSERT_EQ(shared.size(), ladder.size());
    for (std::size_t rung = 0; rung < ladder.size(); ++rung) {
      const auto alone = test::awaitOn(loop, reference.compress({c.png, "image/png"}, ladder[rung]));
      ASSERT_TRUE(shared[rung].has_value() && alone.has_value()) << rung;
      EXPECT_TRUE(shared[rung]->bytes == alone->bytes) << "rung " << rung;
    }
  }
}

TEST_F(LadderOnVipsTest, APngCutShortFailsEveryRungWithLibvipsOwnWords) {
  // A plain RGB picture, scaled while it is decoded: the scaling waiting for rows
  // that never come stands down, and libvips' verdict is the answer.
  const std::string png = test::pngBytes(test::screenshotLike(2600, 1400));
  const std::string cut = png.substr(0, png.size() * 2 / 3);
  const std::vector<platform::CompressOptions> ladder = ladderOptions();
  platform::EncoderSettings libvipsReads;
  libvipsReads.pngDecoder = platform::PngDecoder::libvips;
  platform::VipsImageCodec reference{loop, pool, test::vipsRuntime(), libvipsReads};
  const auto alone = test::awaitOn(loop, reference.compress({cut, "image/png"}, ladder[0]));
  ASSERT_FALSE(alone.has_value());

  const auto shared = compressEach(cut, "image/png", ladder);
  ASSERT_EQ(shared.size(), ladder.size());
  for (const platform::CompressResult& answer : shared) {
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), alone.error());
  }
}

TEST_F(LadderOnVipsTest, FileWithoutAnImageTypeFailsWithTheCodecsText) {
  const FileObject source{test::pngBytes(test::solid(8, 8, {1, 2, 3})), "notes.txt",
                          "application/octet-stream"};
  for (LadderPasses passes : {LadderPasses::shared, LadderPasses::independent}) {
    EXPECT_EQ(failureOf(source, passes), "The file given is not an image");
  }
}

TEST_F(LadderOnVipsTest, UndecodableFileFailsTheLadder) {
  const FileObject source{"not really a png", "Screenshot 1.png", "image/png"};
  for (LadderPasses passes : {LadderPasses::shared, LadderPasses::independent}) {
    EXPECT_EQ(failureOf(source, passes), "The image could not be decoded: its format is not recognised");
  }
}

TEST_F(LadderOnVipsTest, PictureNoRenditionShrinksIsSentUnchanged) {
  // Pixel-sized black and white squares: a few hundred bytes of PNG, far more as WebP or JPEG.
  const FileObject source{test::pngBytes(test::checkerboard(256, 256)), "pattern.png", "image/png"};
  const FileObject sent = recompress(source, LadderPasses::shared);
  EXPECT_EQ(sent.name, "pattern.png");
  EXPECT_EQ(sent.type, "image/png");
  EXPECT_TRUE(sent.bytes == source.bytes);
}

}  // namespace
}  // namespace gbx::ui
