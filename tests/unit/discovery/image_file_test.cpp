#include "host/discovery/image_file.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>

namespace gbx::host {
namespace {

struct ImageCase {
  const char* path;
  bool qualifies;
};

// Names the case after its path: letters, digits, "." and "-" as they are, a space
// as "_", anything else as "_xHH", so every label is distinct and plain ASCII.
void PrintTo(const ImageCase& c, std::ostream* os) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char* p = c.path; *p != '\0'; ++p) {
    const auto b = static_cast<unsigned char>(*p);
    if (std::isalnum(b) != 0 || b == '.' || b == '-') {
      *os << *p;
    } else if (b == ' ') {
      *os << '_';
    } else {
      *os << "_x" << kHex[b >> 4U] << kHex[b & 0xFU];
    }
  }
  *os << (c.qualifies ? "__yes" : "__no");
}

class IsImageFile : public ::testing::TestWithParam<ImageCase> {};

TEST_P(IsImageFile, ClassifiesByFileNameOnly) {
  EXPECT_EQ(is_image_file(GetParam().path), GetParam().qualifies) << GetParam().path;
}

INSTANTIATE_TEST_SUITE_P(
    Names, IsImageFile,
    ::testing::Values(
        // Screenshot names with the four extensions, in any letter case.
        ImageCase{"Screenshot 2024-05-01 at 10.22.31.png", true},
        ImageCase{"Screen Shot 2020-01-01 at 1.00.00 PM.PNG", true}, ImageCase{"my-screenshot.webp", true},
        ImageCase{"SCREENSHOT.JPEG", true}, ImageCase{"screenshot.Jpg", true},
        ImageCase{"before screenshot after.png", true},
        // Hidden files never count.
        ImageCase{".Screenshot 2024-05-01 at 10.22.31.png", false}, ImageCase{".png", false},
        // Only the four extensions, at the very end.
        ImageCase{"screenshot.heic", false}, ImageCase{"screenshot.gif", false},
        ImageCase{"screenshot.tiff", false}, ImageCase{"screenshot.bmp", false},
        ImageCase{"Screenshot.png.txt", false}, ImageCase{"screenshot.png ", false},
        ImageCase{"screenshot", false},
        // The words, with exactly one space.
        ImageCase{"screen_shot.png", false}, ImageCase{"screen  shot.png", false},
        ImageCase{"photo.png", false}, ImageCase{"screens.png", false},
        // Only the file name counts, not the folders above it.
        ImageCase{"Screenshots/photo.png", false}, ImageCase{"Screenshots/screenshot 1.png", true},
        ImageCase{"/home/u/Screenshot.png/photo.png", false},
        ImageCase{"/no/such/folder/Screenshot.png", true},
        // Paths without a file name.
        ImageCase{"", false}, ImageCase{"/", false}, ImageCase{"/tmp/Screenshot.png/..", false},
        ImageCase{".", false},
        // Trailing separators and "." components still name the same entry.
        ImageCase{"/tmp/Screenshot.png/", true}, ImageCase{"/tmp/Screenshot.png/.", true},
        // Names that are not valid UTF-8 never qualify.
        ImageCase{"Screenshot \xff.png", false}, ImageCase{"Screenshot \xc3.png", false},
        ImageCase{"\xed\xa0\x80 screenshot.png", false},
        // Full Unicode lower-casing, even where it changes the byte length.
        ImageCase{"\xc3\x89"
                  "CRAN SCREENSHOT.PNG",
                  true},                                       // ÉCRAN
        ImageCase{"\xc4\xb0 SCREENSHOT.JPG", true},            // İ lower-cases to two code points
        ImageCase{"\xce\xa3\xce\x9a SCREEN SHOT.WEBP", true},  // Greek capitals
        ImageCase{"\xd0\xa1\xd0\x9a\xd0\xa0\xd0\x98\xd0\x9d.png", false},  // СКРИН: not the word
        // Full-width letters lower-case to full-width letters, not to ASCII.
        ImageCase{"\xef\xbc\xb3\xef\xbc\xa3\xef\xbc\xb2\xef\xbc\xa5\xef\xbc\xa5\xef\xbc\xae"
                  "\xef\xbc\xb3\xef\xbc\xa8\xef\xbc\xaf\xef\xbc\xb4.png",
                  false}));

TEST(FinalComponent, IgnoresTrailingSeparatorsAndDots) {
  EXPECT_EQ(final_component("/a/b.png"), "b.png");
  EXPECT_EQ(final_component("b.png//"), "b.png");
  EXPECT_EQ(final_component("/a/b.png/./"), "b.png");
  EXPECT_EQ(final_component("/a/.."), std::nullopt);
  EXPECT_EQ(final_component("./"), std::nullopt);
  EXPECT_EQ(final_component("///"), std::nullopt);
}

}  // namespace
}  // namespace gbx::host
