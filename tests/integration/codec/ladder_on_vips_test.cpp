// The ladder on the real codec: the shared form against the independent one,
// and failures reaching the caller.
#include <gtest/gtest.h>

#include "core/named_error.hpp"
#include "integration/codec/codec_fixture.hpp"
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
