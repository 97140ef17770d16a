#include "platform/codec/vips_decode.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/codec/picture_memory.hpp"
#include "platform/codec/png_decode.hpp"
#include "platform/codec/vips_metadata.hpp"
#include "platform/codec/vips_picture.hpp"

namespace gbx::platform {
namespace {

using vips::VImage;

VImage withEmbeddedProfileApplied(VImage image) {
  if (image.get_typeof(VIPS_META_ICC_NAME) == 0) {
    return image;
  }
  try {
    return image.icc_transform("srgb", VImage::option()->set("embedded", true));
  } catch (const vips::VError&) {
    // A damaged profile: show the stored values as sRGB, as browsers do.
    vips_error_clear();
    return image;
  }
}

}  // namespace

VImage inSrgb8(VImage image) {
  image = withEmbeddedProfileApplied(image);
  const VipsInterpretation guessed = vips_image_guess_interpretation(image.get_image());
  if (guessed != VIPS_INTERPRETATION_sRGB || image.format() != VIPS_FORMAT_UCHAR) {
    image = image.colourspace(VIPS_INTERPRETATION_sRGB, VImage::option()->set("source_space", guessed));
  }
  if (image.format() != VIPS_FORMAT_UCHAR) {
    image = image.cast(VIPS_FORMAT_UCHAR);
  }
  if (image.bands() > 4) {
    image = image.extract_band(0, VImage::option()->set("n", 4));
  }
  return image;
}

int orientationOf(const VImage& image) {
  const int orientation =
      image.get_typeof(VIPS_META_ORIENTATION) != 0 ? image.get_int(VIPS_META_ORIENTATION) : 1;
  return orientation >= 1 && orientation <= 8 ? orientation : 1;
}

VImage turnedUpright(const VImage& image, int orientation) {
  if (orientation == 1) {
    return image;
  }
  VImage tagged = image.copy();
  tagged.set(VIPS_META_ORIENTATION, orientation);
  return computedInMemory(tagged.autorot());
}

namespace {

// Most screenshots carry an alpha band that is opaque everywhere; without it the
// resizes skip the premultiplied path and the encoders skip the alpha plane.
VImage withoutOpaqueAlpha(const VImage& image) {
  if (image.bands() != 4 || image.extract_band(3).min() < 255) {
    return image;
  }
  return image.extract_band(0, VImage::option()->set("n", 3));
}

}  // namespace

// Screenshots are PNG, JPEG or WebP; GIF is accepted as well. Other formats
// libvips could open (TIFF, SVG, PDF...) bring much larger decoders into reach
// of a file that merely carries an image name.
bool isAcceptedLoader(std::string_view loader) {
  constexpr std::array<std::string_view, 4> kLoaders = {
      "VipsForeignLoadPngBuffer", "VipsForeignLoadJpegBuffer", "VipsForeignLoadWebpBuffer",
      "VipsForeignLoadNsgifBuffer"};
  return std::ranges::find(kLoaders, loader) != kLoaders.end();
}

std::expected<std::string, std::string> acceptedLoader(const std::string& bytes) {
  const char* loader = vips_foreign_find_load_buffer(bytes.data(), bytes.size());
  if (loader == nullptr) {
    vips_error_clear();
    return std::unexpected("The image could not be decoded: its format is not recognised");
  }
  if (!isAcceptedLoader(loader)) {
    return std::unexpected(
        "The image could not be decoded: only PNG, JPEG, WebP and GIF images are accepted");
  }
  return std::string(loader);
}

std::expected<void, std::string> checkAcceptedFormat(const std::string& bytes) {
  auto loader = acceptedLoader(bytes);
  if (!loader) {
    return std::unexpected(std::move(loader.error()));
  }
  return {};
}

namespace {

// A PNG ends with its end chunk (IEND: no data, then its CRC). A file cut short,
// or one still being written, has none, and libvips does not always say so: an
// error while it fills a tile can be printed as a warning only, and the missing
// rows come out grey.
bool pngWithoutEnd(const std::string& bytes) {
  static constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
  static constexpr std::string_view kEnd("\0\0\0\0IEND\xae\x42\x60\x82", 12);
  return bytes.starts_with(kSignature) && !bytes.ends_with(kEnd) && bytes.rfind(kEnd) == std::string::npos;
}

}  // namespace

VImage openHeader(const std::string& bytes) {
  if (pngWithoutEnd(bytes)) {
    throw vips::VError("the PNG file ends before its end chunk: it is cut short or still being written");
  }
  return VImage::new_from_buffer(
      bytes, "",
      VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL)->set("fail_on", VIPS_FAIL_ON_TRUNCATED));
}

std::expected<VImage, std::string> decodeUpright(const std::string& bytes, bool keepMetadata,
                                                 PngDecoder pngDecoder) {
  const auto loader = acceptedLoader(bytes);
  if (!loader) {
    return std::unexpected(loader.error());
  }
  try {
    const VImage header = openHeader(bytes);
    std::optional<VImage> decoded;
    if (*loader == kPngLoader && pngDecoder == PngDecoder::libspng) {
      decoded = decodePngPixels(bytes, header);
    }
    const VImage& source = decoded ? *decoded : header;
    const int orientation = orientationOf(source);
    VImage picture = inSrgb8(source);
    // Pixels that libspng decoded into a buffer of their own stay where they
    // are: their metadata comes off in place instead of copying the picture.
    const bool ownBuffer = decoded && picture.get_image() == decoded->get_image();
    decoded.reset();
    if (!keepMetadata) {
      if (ownBuffer) {
        removeMetadata(picture);
      } else {
        picture = withoutMetadata(picture);
      }
    }
    return withoutOpaqueAlpha(turnedUpright(ownBuffer ? picture : computedInMemory(picture), orientation));
  } catch (const vips::VError& e) {
    return std::unexpected(vipsFailure("The image could not be decoded", e));
  }
}

}  // namespace gbx::platform
