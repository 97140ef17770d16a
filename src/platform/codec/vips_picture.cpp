/*
 * Resizes decoded pictures and encodes them as WebP, JPEG or PNG, returning the bytes with the
 * type really written, which can differ from the one asked for. Scaling hands back 8-bit pixels,
 * the form the encoders take. Failures travel as libvips exceptions, which callers can turn into a
 * one-line text with the helper at the end.
 */
#include "platform/codec/vips_picture.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "platform/codec/picture_memory.hpp"
#include "platform/codec/vips_metadata.hpp"
#include "platform/codec/webp_encode.hpp"

namespace gbx::platform {
namespace {

using vips::VImage;

// Maps a fraction to the encoders' whole-number scale: 0.82 gives 82, while 0.001 rounds to 0 and
// is raised to 1.
int vipsQuality(double quality) {
  return std::clamp(static_cast<int>(std::lround(quality * 100.0)), 1, 100);
}

}  // namespace

std::string bytesOf(const BlobPtr& blob) {
  const VipsArea* area = VIPS_AREA(blob.get());
  return {static_cast<const char*>(area->data), area->length};
}

PixelSize sizeOf(const VImage& image) {
  return {image.width(), image.height()};
}

VImage scaleTo(const VImage& picture, PixelSize size) {
  if (sizeOf(picture) == size) {
    return picture;
  }
  // Each side has its own factor, since rounded target sizes seldom keep the exact ratio: 1000x500
  // to 300x151 gives 0.3 and 0.302.
  const double hscale = static_cast<double>(size.width) / picture.width();
  const double vscale = static_cast<double>(size.height) / picture.height();
  const bool alpha = picture.bands() == 4;
  VImage scaled =
      (alpha ? picture.premultiply() : picture)
          .resize(hscale, VImage::option()->set("vscale", vscale)->set("kernel", VIPS_KERNEL_LANCZOS3));
  // Premultiplying stops the colour of transparent pixels from bleeding into visible edges. It
  // leaves float samples, so they are divided back and cast to 8 bits.
  if (alpha) {
    scaled = scaled.unpremultiply().cast(VIPS_FORMAT_UCHAR);
  }
  // Placed at the top left, a surplus column or row is cut off and a missing one repeats the edge
  // pixel.
  if (sizeOf(scaled) != size) {
    // libvips may round a side one pixel away from the size asked for.
    scaled = scaled.embed(0, 0, size.width, size.height, VImage::option()->set("extend", VIPS_EXTEND_COPY));
  }
  return computedInMemory(scaled);
}

EncodedImage encodeAs(const VImage& picture, const std::string& fileType, double quality, bool keepMetadata,
                      const EncoderSettings& settings) {
  const int q = vipsQuality(quality);
  if (fileType == "image/webp") {
    // This path reads nothing but pixels, so no stripped copy is needed first.
    if (!keepMetadata) {
      return {encodeWebp(picture, q, settings.webpEffort), "image/webp"};
    }
    BlobPtr blob(picture.webpsave_buffer(VImage::option()->set("Q", q)->set("effort", settings.webpEffort)));
    return {bytesOf(blob), "image/webp"};
  }
  const VImage bare = keepMetadata ? picture : withoutMetadata(picture);
  if (fileType == "image/jpeg") {
    // JPEG has no alpha channel. The single background value applies to every colour band, and the
    // cast restores 8-bit samples.
    const VImage opaque = bare.bands() == 4
                              ? bare.flatten(VImage::option()->set("background", std::vector<double>{255.0}))
                                    .cast(VIPS_FORMAT_UCHAR)
                              : bare;
    const int subsample =
        settings.jpegChromaSubsampling ? VIPS_FOREIGN_SUBSAMPLE_ON : VIPS_FOREIGN_SUBSAMPLE_AUTO;
    BlobPtr blob(opaque.jpegsave_buffer(VImage::option()
                                            ->set("Q", q)
                                            ->set("optimize_coding", settings.jpegOptimizeCoding)
                                            ->set("subsample_mode", subsample)
                                            ->set("strip", !keepMetadata)));
    return {bytesOf(blob), "image/jpeg"};
  }
  // No encoder for the type asked for: answer in a lossless type of our own.
  BlobPtr blob(bare.pngsave_buffer(VImage::option()->set("strip", !keepMetadata)));
  return {bytesOf(blob), "image/png"};
}

// Keeps the first line of the error: "a\nb" under "x" becomes "x: a". Without any text, what
// stands alone.
std::string vipsFailure(const std::string& what, const vips::VError& error) {
  std::string_view text = error.what();
  text = text.substr(0, text.find('\n'));
  std::string message = text.empty() ? what : what + ": " + std::string(text);
  vips_error_clear();
  return message;
}

}  // namespace gbx::platform
