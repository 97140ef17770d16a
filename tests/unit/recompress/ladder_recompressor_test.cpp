/*
 * Runs the ladder recompressor against a scripted codec and checks which renditions it asks for
 * and which file it hands back. A test scripts the codec's answers by call index, runs the
 * recompression to its end on the spot, then looks at the returned file and, where it matters, at
 * the calls the codec recorded. Scripted answers can differ in size and filler byte from rung to
 * rung, so the bytes returned tell which rung won. The tests are parameterised, and both ladder
 * forms must meet the same expectations.
 */
#include "ui/recompress/ladder_recompressor.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/named_error.hpp"
#include "unit/recompress/fake_image_codec.hpp"
#include "unit/recompress/run_now.hpp"

namespace gbx::ui {
namespace {

using test::answerOf;
using test::FakeImageCodec;
using test::runNow;

constexpr std::size_t kRungs = 7;  // four WebP rungs, then three JPEG rungs

// Answers the rung at each index with the size listed; the type is the one asked for.
FakeImageCodec::Script sizes(std::vector<std::size_t> perRung) {
  // The list is copied into the closure, so the script can outlive this call. A ladder that asks
  // for more rungs than were listed makes at() throw. Index 0 is filled with 'a' and index 2 with
  // 'c'.
  return [perRung](std::size_t index, const platform::CompressOptions& options) {
    return answerOf(perRung.at(index), options.fileType, static_cast<char>('a' + index));
  };
}

// The filler 's' lies outside 'a' to 'g', the letters of the seven rungs, so source bytes cannot
// pass for a rendition.
FileObject source(std::size_t size, std::string name = "Screenshot 2024.png",
                  std::string type = "image/png") {
  return FileObject{std::string(size, 's'), std::move(name), std::move(type)};
}

class LadderRecompressorTest : public testing::TestWithParam<LadderPasses> {
 protected:
  // The codec comes in by reference because the tests read its recorded calls after the
  // recompressor is gone.
  FileObject recompress(FakeImageCodec& codec, FileObject file) {
    LadderRecompressor recompressor(codec, GetParam());
    return runNow(recompressor.recompressForUpload(std::move(file)));
  }
};

TEST_P(LadderRecompressorTest, AsksForEveryRungInLadderOrderFromTheUnchangedSource) {
  FakeImageCodec codec(sizes({900, 900, 900, 900, 900, 900, 900}));
  recompress(codec, source(1000));

  struct Expected {
    int maxWidthOrHeight;
    double initialQuality;
    const char* fileType;
  };
  const Expected expected[kRungs] = {{3000, 0.94, "image/webp"}, {2560, 0.92, "image/webp"},
                                     {2560, 0.88, "image/webp"}, {2200, 0.84, "image/webp"},
                                     {3000, 0.92, "image/jpeg"}, {2560, 0.89, "image/jpeg"},
                                     {2200, 0.85, "image/jpeg"}};
  ASSERT_EQ(codec.calls.size(), kRungs);
  for (std::size_t i = 0; i < kRungs; ++i) {
    SCOPED_TRACE("rung " + std::to_string(i));
    const auto& call = codec.calls[i];
    EXPECT_EQ(call.options.maxWidthOrHeight, expected[i].maxWidthOrHeight);
    EXPECT_DOUBLE_EQ(call.options.initialQuality, expected[i].initialQuality);
    EXPECT_EQ(call.options.fileType, expected[i].fileType);
    EXPECT_DOUBLE_EQ(call.options.maxSizeMB, 3.0);
    EXPECT_FALSE(call.options.preserveExif);
    EXPECT_TRUE(call.options.useWebWorker);
    // A rung fed with the previous rendition would show 900 bytes of a rung's letter here instead
    // of the 1000 source bytes.
    EXPECT_EQ(call.source.bytes, std::string(1000, 's'));
    EXPECT_EQ(call.source.type, "image/png");
  }
}

struct PickCase {
  const char* label;
  std::vector<std::size_t> rungSizes;
  FileObject source;
  // What is sent: the source itself (empty name) or a rendition with this name, type and filler.
  const char* name;
  const char* type;
  char fill;
};

TEST_P(LadderRecompressorTest, SendsTheSmallestRenditionOnlyWhenItSavesThreePerCent) {
  // For a source of 1000 bytes the limit is 970: a best rendition of 980 keeps the source, while
  // 970 and 950 replace it.
  const PickCase cases[] = {
      {"third WebP rung smallest",
       {900, 880, 700, 800, 950, 960, 970},
       source(1000),
       "Screenshot 2024.webp",
       "image/webp",
       'c'},
      {"saving of 2 % keeps the source", {990, 985, 980, 990, 999, 999, 999}, source(1000), "", "", 0},
      {"saving of 5 % is used",
       {990, 985, 950, 990, 999, 999, 999},
       source(1000),
       "Screenshot 2024.webp",
       "image/webp",
       'c'},
      {"saving of exactly 3 % is used",
       {970, 985, 990, 990, 999, 999, 999},
       source(1000),
       "Screenshot 2024.webp",
       "image/webp",
       'a'},
      {"no rendition smaller keeps the source",
       {1000, 1200, 1300, 1000, 1001, 5000, 1000},
       source(1000),
       "",
       "",
       0},
      {"equal sizes keep the earlier rendition",
       {900, 800, 800, 800, 800, 800, 800},
       source(1000),
       "Screenshot 2024.webp",
       "image/webp",
       'b'},
      {"a JPEG rung wins with .jpg also for a .jpeg source",
       {900, 900, 900, 900, 800, 700, 750},
       source(1000, "holiday.jpeg", "image/jpeg"),
       "holiday.jpg",
       "image/jpeg",
       'f'},
  };
  for (const PickCase& c : cases) {
    SCOPED_TRACE(c.label);
    FakeImageCodec codec(sizes(c.rungSizes));
    const FileObject sent = recompress(codec, c.source);
    if (std::string(c.name).empty()) {
      EXPECT_EQ(sent.name, c.source.name);
      EXPECT_EQ(sent.type, c.source.type);
      EXPECT_EQ(sent.bytes, c.source.bytes);
    } else {
      EXPECT_EQ(sent.name, c.name);
      EXPECT_EQ(sent.type, c.type);
      // The filler doubles as the index of the winning rung: 'c' - 'a' is 2, so the first case
      // expects rungSizes[2], which is 700 bytes of 'c'.
      EXPECT_EQ(sent.bytes, std::string(c.rungSizes[static_cast<std::size_t>(c.fill - 'a')], c.fill));
    }
    // The ladder does not stop early, neither when a rung already saves enough nor when the source
    // is kept in the end.
    EXPECT_EQ(codec.calls.size(), kRungs);
  }
}

TEST_P(LadderRecompressorTest, RenditionWithoutTypeIsNamedAndTypedByTheTypeAskedFor) {
  FakeImageCodec codec([](std::size_t index, const platform::CompressOptions&) {
    // Index 5 is the second JPEG rung, so the winner was asked for as image/jpeg, and that type
    // must fill in for the empty one.
    return answerOf(index == 5 ? 100 : 900, "");
  });
  const FileObject sent = recompress(codec, source(1000, "capture"));
  EXPECT_EQ(sent.name, "capture.jpg");
  EXPECT_EQ(sent.type, "image/jpeg");
  EXPECT_EQ(sent.bytes.size(), 100U);
}

TEST_P(LadderRecompressorTest, RenditionInAnotherTypeKeepsItsTypeAndGetsJpg) {
  FakeImageCodec codec([](std::size_t index, const platform::CompressOptions&) {
    // Index 0 is a WebP rung, so the winning answer contradicts the type asked for.
    return answerOf(index == 0 ? 100 : 900, "image/png");
  });
  const FileObject sent = recompress(codec, source(1000));
  EXPECT_EQ(sent.name, "Screenshot 2024.jpg");
  EXPECT_EQ(sent.type, "image/png");
}

TEST_P(LadderRecompressorTest, FailingRungFailsTheWholeLadderWithItsText) {
  FakeImageCodec codec(
      [](std::size_t index, const platform::CompressOptions& options) -> platform::CompressResult {
        // Rungs 0 and 1 succeed with 10 bytes each, a large saving, yet their renditions are not
        // used once a later rung fails. Each failing rung has its own text, which shows that the
        // first failure in ladder order is the one reported.
        if (index >= 2) {
          return std::unexpected("rung " + std::to_string(index) + " failed");
        }
        return answerOf(10, options.fileType);
      });
  // Caught by hand because both the text and the name of the error are checked.
  try {
    recompress(codec, source(1000));
    FAIL() << "the ladder should have failed";
  } catch (const core::NamedError& e) {
    EXPECT_EQ(std::string(e.what()), "rung 2 failed");
    EXPECT_EQ(e.name(), "Error");
  }
}

INSTANTIATE_TEST_SUITE_P(BothForms, LadderRecompressorTest,
                         testing::Values(LadderPasses::shared, LadderPasses::independent),
                         [](const testing::TestParamInfo<LadderPasses>& param) {
                           return param.param == LadderPasses::shared ? "Shared" : "Independent";
                         });

}  // namespace
}  // namespace gbx::ui
