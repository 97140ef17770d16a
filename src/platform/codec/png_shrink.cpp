/*
 * Shrinks a PNG by averaging square blocks while its rows are decoded one at a time. Each row is
 * added to a single row of running sums, which is flushed into the output after factor rows or at
 * the last row, then reused. Only that row of sums, one decoded row and the shrunk picture are
 * allocated here for pixels. With factor 1 the sums are bypassed and rows are decoded straight
 * into the output.
 */
#include "platform/codec/png_shrink.hpp"

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

#include "platform/codec/picture_memory.hpp"
#include "platform/codec/png_decode.hpp"
#include "platform/codec/spng_context.hpp"

namespace gbx::platform {
namespace {

// Sums of one row of blocks: per block, the colour (weighted by alpha when
// there is alpha), the alpha, and the number of pixels seen.
class BlockRow {
 public:
  // The block count is rounded up so that a partial block at the right edge gets its own pixel:
  // width 10 with factor 4 gives 3 blocks. Members are initialised in declaration order, so
  // blocks_ must stay declared after width_ and factor_, and before the two vectors sized from it.
  BlockRow(std::uint32_t width, int factor, std::size_t channels)
      : width_(width),
        factor_(static_cast<std::uint32_t>(factor)),
        channels_(channels),
        blocks_((width + factor_ - 1) / factor_),
        sums_(blocks_ * channels, 0),
        counts_(blocks_, 0) {}

  [[nodiscard]] std::uint32_t blocks() const { return blocks_; }

  void add(const unsigned char* row) {
    if (channels_ == 4) {
      addWeighted(row);
    } else {
      addPlain(row);
    }
    for (std::uint32_t b = 0; b < blocks_; ++b) {
      // For width 10 and factor 4 each row adds 4, 4 and 2 pixels, so edge blocks are divided by
      // what they really hold.
      counts_[b] += std::min(factor_, width_ - b * factor_);
    }
  }

  // Writes the averages and starts the next row of blocks.
  void flush(unsigned char* out) {
    for (std::uint32_t b = 0; b < blocks_; ++b) {
      std::uint32_t* sum = &sums_[b * channels_];
      unsigned char* pixel = out + (b * channels_);
      const std::uint32_t count = counts_[b];
      if (channels_ == 4) {
        const std::uint32_t alpha = sum[3];
        for (std::size_t c = 0; c < 3; ++c) {
          // Adding half the divisor rounds to nearest. A block of one opaque pixel of value 200
          // and one fully transparent pixel has sum 51,000 and alpha 255, which gives colour 200
          // and alpha 128. A wholly transparent block has no weight to divide by and becomes
          // black.
          pixel[c] = alpha == 0 ? 0 : static_cast<unsigned char>((sum[c] + alpha / 2) / alpha);
        }
        pixel[3] = static_cast<unsigned char>((alpha + count / 2) / count);
      } else {
        for (std::size_t c = 0; c < channels_; ++c) {
          pixel[c] = static_cast<unsigned char>((sum[c] + count / 2) / count);
        }
      }
      // add() only accumulates, so the sums and counts must be zero before the next row of blocks
      // begins.
      std::fill_n(sum, channels_, 0);
      counts_[b] = 0;
    }
  }

 private:
  void addPlain(const unsigned char* row) {
    const unsigned char* p = row;
    for (std::uint32_t b = 0; b < blocks_; ++b) {
      std::uint32_t* sum = &sums_[b * channels_];
      const std::uint32_t pixels = std::min(factor_, width_ - b * factor_);
      for (std::uint32_t i = 0; i < pixels; ++i) {
        for (std::size_t c = 0; c < channels_; ++c) {
          sum[c] += p[c];
        }
        p += channels_;
      }
    }
  }

  // Colours weighted by alpha, so that transparent pixels add nothing.
  void addWeighted(const unsigned char* row) {
    const unsigned char* p = row;
    for (std::uint32_t b = 0; b < blocks_; ++b) {
      std::uint32_t* sum = &sums_[b * std::size_t{4}];
      const std::uint32_t pixels = std::min(factor_, width_ - b * factor_);
      for (std::uint32_t i = 0; i < pixels; ++i) {
        const std::uint32_t alpha = p[3];
        // The largest sum, 256 x 256 pixels at 255 x 255, is 4,261,478,400. It still fits in 32
        // bits, as it does with the rounding term that flush() adds; a larger kMaxShrinkFactor
        // would overflow.
        sum[0] += p[0] * alpha;
        sum[1] += p[1] * alpha;
        sum[2] += p[2] * alpha;
        sum[3] += alpha;
        p += 4;
      }
    }
  }

  std::uint32_t width_;
  std::uint32_t factor_;
  std::size_t channels_;
  std::uint32_t blocks_;
  std::vector<std::uint32_t> sums_;
  std::vector<std::uint32_t> counts_;
};

}  // namespace

std::optional<vips::VImage> shrinkPngWhileDecoding(const std::string& bytes, const vips::VImage& header,
                                                   int factor) {
  if (factor < 1 || factor > kMaxShrinkFactor) {
    return std::nullopt;
  }
  const SpngContext ctx = spngDecoderOver(bytes.data(), bytes.size());
  spng_ihdr ihdr{};
  if (!ctx || spng_get_ihdr(ctx.get(), &ihdr) != 0 || ihdr.interlace_method != SPNG_INTERLACE_NONE ||
      static_cast<int>(ihdr.width) != header.width() || static_cast<int>(ihdr.height) != header.height()) {
    return std::nullopt;
  }
  // Pictures without alpha are read as RGB: a quarter less to decode and add up.
  spng_trns trns{};
  // A tRNS chunk counts as alpha too, so palette, grey and RGB pictures with one also take the
  // weighted path.
  const bool hasAlpha = ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ||
                        ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA ||
                        spng_get_trns(ctx.get(), &trns) == 0;
  const int format = hasAlpha ? SPNG_FMT_RGBA8 : SPNG_FMT_RGB8;
  const std::size_t channels = hasAlpha ? 4 : 3;
  std::size_t size = 0;
  // The null buffer with the progressive flag only prepares decoding; the pixels come later, from
  // spng_decode_row.
  if (spng_decoded_image_size(ctx.get(), format, &size) != 0 ||
      spng_decode_image(ctx.get(), nullptr, 0, format, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE) != 0) {
    return std::nullopt;
  }
  return pictureOrNothing([&]() -> std::optional<vips::VImage> {
    const std::size_t rowBytes = static_cast<std::size_t>(ihdr.width) * channels;
    std::vector<unsigned char> row(rowBytes);
    BlockRow blocks(ihdr.width, factor, channels);
    const std::uint32_t outHeight = (ihdr.height + static_cast<std::uint32_t>(factor) - 1) / factor;
    vips::VImage shrunk = newPictureInMemory(static_cast<int>(blocks.blocks()), static_cast<int>(outHeight),
                                             static_cast<int>(channels), VIPS_FORMAT_UCHAR,
                                             VIPS_INTERPRETATION_sRGB, header.xres(), header.yres());
    for (std::uint32_t y = 0; y < ihdr.height; ++y) {
      // Blocks of one pixel are the rows themselves: decoded in place.
      unsigned char* target =
          factor == 1 ? VIPS_IMAGE_ADDR(shrunk.get_image(), 0, static_cast<int>(y)) : row.data();
      const int status = spng_decode_row(ctx.get(), target, rowBytes);
      // The last row answers "end of image"; any other answer is a failure.
      if (status != 0 && (status != SPNG_EOI || y + 1 != ihdr.height)) {
        return std::nullopt;
      }
      if (factor == 1) {
        continue;
      }
      blocks.add(row.data());
      // Height 10 with factor 4 flushes after rows 3, 7 and 9, into output rows 0, 1 and 2. The
      // second condition writes the short last block row.
      if ((y + 1) % static_cast<std::uint32_t>(factor) == 0 || y + 1 == ihdr.height) {
        blocks.flush(VIPS_IMAGE_ADDR(shrunk.get_image(), 0, static_cast<int>(y / factor)));
      }
    }
    copyMetadata(header, shrunk);
    // This must follow copyMetadata, which has just brought the profile over.
    if (ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE || ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA) {
      shrunk.remove(VIPS_META_ICC_NAME);
    }
    return shrunk;
  });
}

}  // namespace gbx::platform
