// libspng in place of libvips' own PNG reader: for every kind of PNG the
// pictures handed on are the same, value for value and field for field, so the
// ladder sends the same bytes whichever decoder read the file.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "integration/codec/png_kinds.hpp"
#include "integration/codec/test_images.hpp"
#include "platform/codec/png_decode.hpp"
#include "platform/codec/vips_decode.hpp"

namespace gbx::platform {
namespace {

using test::PngKind;
using vips::VImage;

// Starts libvips before loading, since this can run before other picture work. The bytes are
// copied into the string before the blob is released, so the result does not depend on libvips
// memory.
std::string profileNamed(const char* name) {
  test::vipsRuntime();
  VipsBlob* blob = VImage::profile_load(name);
  std::size_t length = 0;
  const void* data = vips_blob_get(blob, &length);
  std::string profile(static_cast<const char*>(data), length);
  vips_area_unref(VIPS_AREA(blob));
  return profile;
}

// The two numbers are the PNG colour type (0 grey, 2 RGB, 3 palette, 4 grey with alpha, 6 RGBA)
// and the bits per sample. The list covers the legal pairs first, then transparency, interlacing,
// gamma, profiles and orientation, some of them combined because they touch the same decoding
// steps.
std::vector<PngKind> everyKind() {
  const std::string p3 = profileNamed("p3");
  const PngKind rgb8("rgb 8", 2, 8);
  return {
      rgb8,
      PngKind("rgb 16", 2, 16),
      PngKind("rgba 8", 6, 8),
      PngKind("rgba 8 opaque", 6, 8).opaque(),
      PngKind("rgba 16", 6, 16),
      PngKind("grey 1", 0, 1),
      PngKind("grey 2", 0, 2),
      PngKind("grey 4", 0, 4),
      PngKind("grey 8", 0, 8),
      PngKind("grey 16", 0, 16),
      PngKind("grey alpha 8", 4, 8),
      PngKind("grey alpha 16", 4, 16),
      PngKind("palette 1", 3, 1),
      PngKind("palette 2", 3, 2),
      PngKind("palette 4", 3, 4),
      PngKind("palette 8", 3, 8),
      PngKind("palette 2 tRNS", 3, 2).transparent(),
      PngKind("palette 8 tRNS", 3, 8).transparent(),
      PngKind("grey 1 tRNS", 0, 1).transparent(),
      PngKind("grey 4 tRNS", 0, 4).transparent(),
      PngKind("grey 8 tRNS", 0, 8).transparent(),
      PngKind("grey 16 tRNS", 0, 16).transparent(),
      PngKind("rgb 8 tRNS", 2, 8).transparent(),
      PngKind("rgb 16 tRNS", 2, 16).transparent(),
      PngKind("interlaced rgb 8", 2, 8).interlace(),
      PngKind("interlaced rgba 16", 6, 16).interlace(),
      PngKind("interlaced palette 4 tRNS", 3, 4).transparent().interlace(),
      PngKind("interlaced grey 2", 0, 2).interlace(),
      PngKind("gamma rgb 8", 2, 8).withGamma(),
      PngKind("gamma palette 8", 3, 8).withGamma(),
      PngKind("p3 rgb 8", 2, 8).withProfile(p3),
      PngKind("p3 rgba 16", 6, 16).withProfile(p3),
      PngKind("damaged profile", 2, 8).withProfile("not a profile"),
      PngKind("turned 6", 2, 8).turned(6),
      PngKind("turned 3 interlaced palette", 3, 8).interlace().turned(3),
      PngKind("turned 8 p3 rgba opaque", 6, 8).opaque().withProfile(p3).turned(8),
  };
}

// Opens the picture without decoding its pixels yet. The image reads from the string's own memory,
// so png must outlive it, and sequential access allows one pass from top to bottom, so callers
// open a new one for each use.
VImage header(const std::string& png) {
  return VImage::new_from_buffer(png, "", VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
}

// The shape and format checks are ASSERTs because the memcmp below takes its length from expected
// and would read past the end of a smaller actual. They leave this helper only; the calling test
// goes on.
void expectSamePixels(const VImage& actual, const VImage& expected) {
  ASSERT_EQ(actual.width(), expected.width());
  ASSERT_EQ(actual.height(), expected.height());
  ASSERT_EQ(actual.bands(), expected.bands());
  ASSERT_EQ(actual.format(), expected.format());
  EXPECT_EQ(actual.interpretation(), expected.interpretation());
  // Renders both pictures into one contiguous block each, so a single comparison covers all rows.
  // For 37 by 23 pixels of 8-bit RGB that is 37 * 3 * 23 = 2553 bytes.
  const VImage a = actual.copy_memory();
  const VImage e = expected.copy_memory();
  const auto size = static_cast<std::size_t>(VIPS_IMAGE_SIZEOF_IMAGE(e.get_image()));
  EXPECT_EQ(std::memcmp(VIPS_IMAGE_ADDR(a.get_image(), 0, 0), VIPS_IMAGE_ADDR(e.get_image(), 0, 0), size), 0)
      << "pixels differ";
}

// Every metadata field of expected is on actual with the same value, and no other.
void expectSameMetadata(const VImage& actual, const VImage& expected) {
  // Collects the field names without filename, which is about where a picture came from and not
  // what it holds. The array libvips returns ends with a null pointer and belongs to the caller,
  // hence the g_strfreev.
  auto fieldsOf = [](const VImage& image) {
    std::vector<std::string> names;
    gchar** fields = vips_image_get_fields(image.get_image());
    for (gchar** f = fields; *f != nullptr; ++f) {
      if (std::string_view(*f) != "filename") {
        names.emplace_back(*f);
      }
    }
    g_strfreev(fields);
    return names;
  };
  // Compares the lists as vectors, so a missing field, an extra one or a different order all fail
  // here, before values are fetched by name.
  ASSERT_EQ(fieldsOf(actual), fieldsOf(expected));
  for (const std::string& field : fieldsOf(expected)) {
    SCOPED_TRACE(field);
    GValue a = G_VALUE_INIT;
    GValue e = G_VALUE_INIT;
    ASSERT_EQ(vips_image_get(actual.get_image(), field.c_str(), &a), 0);
    ASSERT_EQ(vips_image_get(expected.get_image(), field.c_str(), &e), 0);
    ASSERT_EQ(G_VALUE_TYPE(&a), G_VALUE_TYPE(&e));
    // The text form of a blob does not hold its bytes, so profiles and other binary fields are
    // compared by content with their explicit lengths; zero bytes inside them count too.
    if (G_VALUE_TYPE(&e) == VIPS_TYPE_BLOB) {
      std::size_t la = 0;
      std::size_t le = 0;
      const void* da = vips_value_get_blob(&a, &la);
      const void* de = vips_value_get_blob(&e, &le);
      EXPECT_EQ(std::string(static_cast<const char*>(da), la), std::string(static_cast<const char*>(de), le));
    } else {
      // Other types are compared through their printed form, which avoids a branch for each type.
      // Both strings are allocated by GLib and freed here.
      gchar* ta = g_strdup_value_contents(&a);
      gchar* te = g_strdup_value_contents(&e);
      EXPECT_STREQ(ta, te);
      g_free(ta);
      g_free(te);
    }
    g_value_unset(&a);
    g_value_unset(&e);
  }
}

// Each test may run alone in its process: libvips is started first, as the
// program starts it before any picture work.
class PngDecoders : public ::testing::Test {
 protected:
  void SetUp() override { (void)test::vipsRuntime(); }
};

TEST_F(PngDecoders, LibspngGivesThePixelsAndMetadataOfLibvipsForEveryKindOfPng) {
  for (const PngKind& kind : everyKind()) {
    SCOPED_TRACE(kind.name);
    // Neither side is a multiple of 8: at 1 bit a row of 37 pixels takes five bytes with three
    // bits spare, and interlaced passes come out uneven.
    const std::string png = test::pngOfKind(kind, 37, 23);
    const VImage viaLibvips = header(png).copy_memory();
    // Takes a second, unread header, because rendering the libvips picture has used up the
    // sequential one above.
    const std::optional<VImage> viaLibspng = decodePngPixels(png, header(png));
    ASSERT_TRUE(viaLibspng.has_value());
    expectSamePixels(*viaLibspng, viaLibvips);
    expectSameMetadata(*viaLibspng, viaLibvips);
  }
}

TEST_F(PngDecoders, TheUprightPictureIsTheSameWhicheverDecoderReadTheFile) {
  for (const PngKind& kind : everyKind()) {
    // Runs with metadata both dropped and kept, since the fields left on the upright picture must
    // agree in either case.
    for (const bool keepMetadata : {false, true}) {
      SCOPED_TRACE(kind.name + (keepMetadata ? ", metadata kept" : ""));
      const std::string png = test::pngOfKind(kind, 41, 19);
      const auto viaLibvips = decodeUpright(png, keepMetadata, PngDecoder::libvips);
      const auto viaLibspng = decodeUpright(png, keepMetadata, PngDecoder::libspng);
      ASSERT_TRUE(viaLibvips.has_value()) << viaLibvips.error();
      ASSERT_TRUE(viaLibspng.has_value()) << viaLibspng.error();
      expectSamePixels(*viaLibspng, *viaLibvips);
      expectSameMetadata(*viaLibspng, *viaLibvips);
    }
  }
}

TEST_F(PngDecoders, TheEmbeddedOrientationAndProfileAreApplied) {
  // Not only equal to libvips: both really turn and convert the picture.
  const PngKind turned = PngKind("turned 6", 2, 8).turned(6);
  // Orientation 6 is a quarter turn, so 40 by 10 must come out as 10 by 40.
  const auto upright = decodeUpright(test::pngOfKind(turned, 40, 10), false);
  ASSERT_TRUE(upright.has_value()) << upright.error();
  EXPECT_EQ(upright->width(), 10);
  EXPECT_EQ(upright->height(), 40);

  PngKind p3 = PngKind("p3", 2, 8).withProfile(profileNamed("p3"));
  const std::string tagged = test::pngOfKind(p3, 8, 8);
  // The samples depend on position and format, not on the profile, so without it the second file
  // stores the same values. A difference in the decoded pixel can then come only from the colour
  // conversion.
  p3.iccProfile.clear();
  const auto converted = decodeUpright(tagged, false);
  const auto asStored = decodeUpright(test::pngOfKind(p3, 8, 8), false);
  ASSERT_TRUE(converted && asStored);
  EXPECT_NE(test::pixelAt(*converted, 3, 3), test::pixelAt(*asStored, 3, 3));
}

TEST_F(PngDecoders, FilesLibspngCannotReadAreLeftToLibvips) {
  const std::string png = test::pngOfKind(PngKind("rgb", 2, 8), 64, 48);
  // Cut inside the image data: both refuse it, with libvips' own words.
  const std::string truncated = png.substr(0, png.size() - 40);
  // Of the 40 bytes cut, 12 are the end chunk and 4 the checksum of the image data, so 24 bytes of
  // compressed data are missing as well. The direct decoder gives no picture, and the equal error
  // texts below show whose verdict the caller sees.
  EXPECT_FALSE(decodePngPixels(truncated, header(truncated)).has_value());
  const auto viaLibspng = decodeUpright(truncated, false, PngDecoder::libspng);
  const auto viaLibvips = decodeUpright(truncated, false, PngDecoder::libvips);
  ASSERT_FALSE(viaLibspng.has_value());
  EXPECT_EQ(viaLibspng.error(), viaLibvips.error());

  // A damaged checksum: libvips does not check them, and neither does this path.
  std::string badCrc = png;
  // Offset 29 is 8 bytes of signature, 4 of length, 4 of type and 13 of header data. XOR with a
  // nonzero value is certain to change the byte.
  badCrc[29] = static_cast<char>(badCrc[29] ^ 0x55);  // inside the IHDR chunk's CRC
  const auto read = decodeUpright(badCrc, false, PngDecoder::libspng);
  const auto reference = decodeUpright(badCrc, false, PngDecoder::libvips);
  // Requires the same verdict from both without fixing which one; after it, a picture in read
  // means there is one in reference too.
  ASSERT_EQ(read.has_value(), reference.has_value());
  if (read) {
    expectSamePixels(*read, *reference);
  }
}

}  // namespace
}  // namespace gbx::platform
