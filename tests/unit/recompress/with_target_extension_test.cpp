/*
 * Checks how a rendition gets its name and type from the encoder's answer, the source's file name
 * and the type asked for. One test walks through a table and compares name, type and bytes, the
 * last of which must pass through unchanged.
 */
#include "ui/recompress/with_target_extension.hpp"

#include <gtest/gtest.h>

namespace gbx::ui {
namespace {

struct NamingCase {
  // May be empty, in which case requestedType decides both the type and the extension.
  const char* encodedType;
  const char* sourceName;
  const char* requestedType;
  const char* name;
  const char* type;
};

TEST(WithTargetExtension, NamesRenditionsAfterTheirSource) {
  // Only the part after the last dot is replaced, so a.b.png becomes a.b.jpg. A dot at the very
  // start does not begin an extension: .capture keeps its whole name and gains .jpg. A name ending
  // in a dot does not end up with two, and photo.jpeg is still renamed to photo.jpg.
  const NamingCase cases[] = {
      {"image/webp", "Screenshot 2024.png", "image/webp", "Screenshot 2024.webp", "image/webp"},
      {"image/webp", "capture", "image/webp", "capture.webp", "image/webp"},
      {"image/jpeg", "capture", "image/jpeg", "capture.jpg", "image/jpeg"},
      {"image/jpeg", ".capture", "image/jpeg", ".capture.jpg", "image/jpeg"},
      {"image/webp", ".capture", "image/webp", ".capture.webp", "image/webp"},
      {"image/jpeg", "a.b.png", "image/jpeg", "a.b.jpg", "image/jpeg"},
      {"image/jpeg", "photo.jpeg", "image/jpeg", "photo.jpg", "image/jpeg"},
      {"image/jpeg", "photo.JPG", "image/jpeg", "photo.jpg", "image/jpeg"},
      {"image/webp", "..hidden.png", "image/webp", "..hidden.webp", "image/webp"},
      {"image/webp", "trailing.", "image/webp", "trailing.webp", "image/webp"},
      {"image/webp", "Bildschirmfoto äöü.png", "image/webp", "Bildschirmfoto äöü.webp", "image/webp"},
      // Without a type of its own the rendition takes the type asked for.
      {"", "Screen Shot 1.png", "image/webp", "Screen Shot 1.webp", "image/webp"},
      {"", "Screen Shot 1.png", "image/jpeg", "Screen Shot 1.jpg", "image/jpeg"},
      // An encoder that answered in another type keeps that type; the name gets .jpg.
      {"image/png", "Screen Shot 1.png", "image/webp", "Screen Shot 1.jpg", "image/png"},
  };
  for (const NamingCase& c : cases) {
    SCOPED_TRACE(c.sourceName + std::string(" as ") + c.requestedType);
    const FileObject named =
        withTargetExtension(platform::EncodedImage{"pixels", c.encodedType}, c.sourceName, c.requestedType);
    EXPECT_EQ(named.name, c.name);
    EXPECT_EQ(named.type, c.type);
    EXPECT_EQ(named.bytes, "pixels");
  }
}

}  // namespace
}  // namespace gbx::ui
