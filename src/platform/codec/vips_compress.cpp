/*
 * Turns a picture into an encoded result by decoding, scaling and then encoding within a byte
 * budget. compressNow runs all the steps for one option set and ends in encodeFitted, which
 * callers with an already scaled picture use directly. libvips errors in scaling and encoding
 * become failed results with their own text.
 */
#include "platform/codec/vips_compress.hpp"

#include "platform/codec/encode_budget.hpp"
#include "platform/codec/vips_decode.hpp"
#include "platform/codec/vips_picture.hpp"

namespace gbx::platform {

CompressResult encodeFitted(const vips::VImage& fitted, const CompressOptions& options,
                            std::size_t sourceBytes, const EncoderSettings& settings) {
  try {
    // sourceBytes is the size of the original file, not of the decoded pixels.
    const EncodeBudget budget{capBytesFor(options.maxSizeMB), sourceBytes};
    return encodeWithinBudget(
        sizeOf(fitted), options.initialQuality, budget, [&](PixelSize size, double quality) {
          // Smaller retries are resampled from the fitted picture, not from the last retry.
          return encodeAs(scaleTo(fitted, size), options.fileType, quality, options.preserveExif, settings);
        });
  } catch (const vips::VError& e) {
    // Only libvips errors are turned into a result here; others, such as std::bad_alloc, reach the
    // caller.
    return std::unexpected(vipsFailure("The image could not be encoded", e));
  }
}

CompressResult compressNow(const ImageSource& source, const CompressOptions& options,
                           const EncoderSettings& settings) {
  // Checked on the declared type first, so that a rejected source costs no decoding.
  if (!isImageType(source.type)) {
    return std::unexpected(std::string(kNotAnImageError));
  }
  std::expected<vips::VImage, std::string> upright =
      decodeUpright(source.bytes, options.preserveExif, settings.pngDecoder);
  if (!upright) {
    return std::unexpected(upright.error());
  }
  vips::VImage fitted;
  try {
    fitted = scaleTo(*upright, fitWithin(sizeOf(*upright), options.maxWidthOrHeight));
  } catch (const vips::VError& e) {
    return std::unexpected(vipsFailure("The image could not be scaled", e));
  }
  *upright = vips::VImage();  // the full-size pixels are no longer needed
  return encodeFitted(fitted, options, source.bytes.size(), settings);
}

}  // namespace gbx::platform
