/*
 * Builds PNG files byte by byte, so that tests choose the colour type, depth, transparency,
 * interlacing and metadata themselves. Picture computes samples from their position, packs them
 * into rows and filters each row; pngOfKind writes the chunks in the order the format needs and
 * compresses all rows into one image data chunk. Nothing is random, so the same kind and size give
 * the same picture on each run.
 */
#include "integration/codec/png_kinds.hpp"

#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace gbx::test {
namespace {

using Bytes = std::vector<unsigned char>;

// Samples stored per pixel, not colours shown: a palette pixel is one index. Type 6 falls to the
// default.
int channelsOf(int colorType) {
  switch (colorType) {
    case 0:
    case 3:
      return 1;
    case 4:
      return 2;
    case 2:
      return 3;
    default:
      return 4;
  }
}

// A fixed, busy pattern of samples in 0..max.
unsigned sampleAt(int x, int y, int channel, unsigned max) {
  // Unsigned arithmetic, so the products wrap without undefined behaviour. Adding 1 to the channel
  // keeps channel 0 from dropping out of the mix.
  std::uint32_t h = static_cast<std::uint32_t>(x) * 73856093U ^ static_cast<std::uint32_t>(y) * 19349663U ^
                    static_cast<std::uint32_t>(channel + 1) * 83492791U;
  h ^= h >> 13U;
  h *= 0x5bd1e995U;
  h ^= h >> 15U;
  return h % (max + 1);
}

// Most significant byte first, as PNG stores its integers: 300 becomes 0, 0, 1, 44.
void put32(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    out.push_back(static_cast<unsigned char>(v >> static_cast<unsigned>(shift)));
  }
}

// The length counts the data alone, while the checksum covers the type and the data, which is why
// those two are joined first. type must have at least four characters.
void chunk(Bytes& png, const char* type, const Bytes& data) {
  put32(png, static_cast<std::uint32_t>(data.size()));
  Bytes body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  png.insert(png.end(), body.begin(), body.end());
  put32(png, static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

Bytes deflated(const Bytes& data) {
  // size goes in as the room available, the worst case for this input, and comes back as the
  // length written, to which the buffer is then cut.
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  Bytes out(size);
  if (compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 6) != Z_OK) {
    throw std::runtime_error("zlib failed");
  }
  out.resize(size);
  return out;
}

// Picks the neighbour nearest to a + b - c; ties go to a, then b, and a decoder must break them
// the same way. With a = 10, b = 20, c = 15 the estimate is 15, so c is chosen.
unsigned char paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a);
  const int pb = std::abs(p - b);
  const int pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) {
    return static_cast<unsigned char>(a);
  }
  return static_cast<unsigned char>(pb <= pc ? b : c);
}

// One row filtered with filter (0 to 4) against the row above (raw bytes).
Bytes filtered(const Bytes& row, const Bytes& above, int filter, std::size_t bpp) {
  Bytes out{static_cast<unsigned char>(filter)};
  for (std::size_t i = 0; i < row.size(); ++i) {
    // The left neighbour is the same byte one whole pixel back. Neighbours outside the picture
    // count as 0.
    const int a = i >= bpp ? row[i - bpp] : 0;
    const int b = above.empty() ? 0 : above[i];
    const int c = i >= bpp && !above.empty() ? above[i - bpp] : 0;
    int predicted = 0;
    switch (filter) {
      case 1:
        predicted = a;
        break;
      case 2:
        predicted = b;
        break;
      case 3:
        // Added as int, so the sum of two bytes does not wrap before it is halved.
        predicted = (a + b) / 2;
        break;
      case 4:
        predicted = paeth(a, b, c);
        break;
      default:
        break;
    }
    // The difference is kept modulo 256: 5 with a prediction of 10 is stored as 251, and the
    // decoder's addition wraps back to 5.
    out.push_back(static_cast<unsigned char>(row[i] - predicted));
  }
  return out;
}

class Picture {
 public:
  Picture(const PngKind& kind, int width, int height) : kind_(kind), width_(width), height_(height) {}

  [[nodiscard]] unsigned maxSample() const { return (1U << static_cast<unsigned>(kind_.bitDepth)) - 1U; }

  // The samples of pixel (x, y), before packing.
  [[nodiscard]] std::vector<unsigned> pixel(int x, int y) const {
    const int channels = channelsOf(kind_.colorType);
    std::vector<unsigned> samples;
    for (int c = 0; c < channels; ++c) {
      samples.push_back(sampleAt(x, y, c, maxSample()));
    }
    // Every fifth diagonal takes the exact colour named in the tRNS chunk, so the picture really
    // has transparent pixels. Palette pictures carry transparency in their table instead.
    if (kind_.transparency && kind_.colorType != 3 && (x + y) % 5 == 0) {
      samples = transparentColour();
    }
    if (kind_.opaqueAlpha && (kind_.colorType == 4 || kind_.colorType == 6)) {
      samples.back() = maxSample();
    }
    return samples;
  }

  [[nodiscard]] std::vector<unsigned> transparentColour() const {
    std::vector<unsigned> colour;
    for (int c = 0; c < channelsOf(kind_.colorType); ++c) {
      // At 8 bits the RGB channels get 85, 86 and 87; the differing values would show a mix-up of
      // channels.
      colour.push_back(maxSample() / 3 + static_cast<unsigned>(c));
    }
    return colour;
  }

  // The raw bytes of row y of a sub-picture of the given columns.
  [[nodiscard]] Bytes row(int y, int firstX, int stepX) const {
    Bytes out;
    unsigned bits = 0;
    unsigned used = 0;
    for (int x = firstX; x < width_; x += stepX) {
      for (unsigned sample : pixel(x, y)) {
        if (kind_.bitDepth == 16) {
          out.push_back(static_cast<unsigned char>(sample >> 8U));
          out.push_back(static_cast<unsigned char>(sample & 0xffU));
        } else if (kind_.bitDepth == 8) {
          out.push_back(static_cast<unsigned char>(sample));
        } else {
          // The first pixel ends up in the highest bits. Depths 1, 2 and 4 divide 8, so the count
          // hits 8 exactly.
          bits = (bits << static_cast<unsigned>(kind_.bitDepth)) | sample;
          used += static_cast<unsigned>(kind_.bitDepth);
          if (used == 8) {
            out.push_back(static_cast<unsigned char>(bits));
            bits = used = 0;
          }
        }
      }
    }
    if (used > 0) {
      // Moves a part-filled last byte up to the high end: 37 pixels at 1 bit leave 5 bits, shifted
      // by 3.
      out.push_back(static_cast<unsigned char>(bits << (8U - used)));
    }
    return out;
  }

  // The filtered scanlines of the rows and columns of one pass.
  void appendPass(Bytes& data, int firstX, int firstY, int stepX, int stepY) const {
    // A pass without pixels adds nothing, not even filter bytes.
    if (firstX >= width_ || firstY >= height_) {
      return;
    }
    // Filters work on whole bytes, so 16-bit RGB steps by 6, and a 4-bit pixel, which divides to
    // 0, is raised to 1.
    const std::size_t bpp =
        std::max<std::size_t>(1, static_cast<std::size_t>(channelsOf(kind_.colorType) * kind_.bitDepth / 8));
    Bytes above;
    int filter = 0;
    for (int y = firstY; y < height_; y += stepY) {
      const Bytes raw = row(y, firstX, stepX);
      const Bytes line = filtered(raw, above, filter, bpp);
      data.insert(data.end(), line.begin(), line.end());
      // Prediction uses the unfiltered row, which is what a decoder has rebuilt by then. It starts
      // empty again in each pass.
      above = raw;
      // Cycles through the five filters, so a pass of five rows or more uses them all.
      filter = (filter + 1) % 5;
    }
  }

 private:
  // A reference, so the kind must outlive the picture.
  const PngKind& kind_;
  int width_;
  int height_;
};

Bytes exifWithOrientation(int orientation) {
  // Big-endian TIFF header, one IFD with one SHORT entry: Orientation.
  Bytes exif = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1};
  // The SHORT fills the first two bytes of a four-byte value field; the six zeros after it are the
  // other two and a next-directory offset of 0, meaning none.
  exif.push_back(0);
  exif.push_back(static_cast<unsigned char>(orientation));
  exif.insert(exif.end(), {0, 0, 0, 0, 0, 0});
  return exif;
}

}  // namespace

std::string pngOfKind(const PngKind& kind, int width, int height) {
  const Picture picture(kind, width, height);
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  Bytes header;
  put32(header, static_cast<std::uint32_t>(width));
  put32(header, static_cast<std::uint32_t>(height));
  header.insert(header.end(),
                {static_cast<unsigned char>(kind.bitDepth), static_cast<unsigned char>(kind.colorType), 0, 0,
                 static_cast<unsigned char>(kind.interlaced ? 1 : 0)});
  chunk(png, "IHDR", header);
  if (kind.gamma) {
    Bytes gama;
    // gAMA stores gamma times 100000, so this is 0.55556.
    put32(gama, 55556);
    chunk(png, "gAMA", gama);
  }
  if (!kind.iccProfile.empty()) {
    // Profile name, its terminating zero, then compression method 0, followed by the deflated
    // profile.
    Bytes iccp = {'i', 'c', 'c', 0, 0};
    const Bytes packed = deflated(Bytes(kind.iccProfile.begin(), kind.iccProfile.end()));
    iccp.insert(iccp.end(), packed.begin(), packed.end());
    chunk(png, "iCCP", iccp);
  }
  if (kind.orientation != 0) {
    chunk(png, "eXIf", exifWithOrientation(kind.orientation));
  }
  if (kind.colorType == 3) {
    // One entry for each index the samples can take, 16 at 4 bits.
    const unsigned entries = picture.maxSample() + 1;
    Bytes plte;
    Bytes alphas;
    for (unsigned i = 0; i < entries; ++i) {
      for (int c = 0; c < 3; ++c) {
        plte.push_back(static_cast<unsigned char>(sampleAt(static_cast<int>(i), 7, c, 255)));
      }
      // Cycles through clear, half and opaque.
      alphas.push_back(static_cast<unsigned char>(i % 3 == 0 ? 0 : (i % 3 == 1 ? 128 : 255)));
    }
    chunk(png, "PLTE", plte);
    if (kind.transparency) {
      chunk(png, "tRNS", alphas);
    }
  } else if (kind.transparency) {
    Bytes trns;
    for (unsigned sample : picture.transparentColour()) {
      // Two bytes per sample at any depth: 85 is written as 0, 85.
      trns.push_back(static_cast<unsigned char>(sample >> 8U));
      trns.push_back(static_cast<unsigned char>(sample & 0xffU));
    }
    chunk(png, "tRNS", trns);
  }
  Bytes data;
  if (kind.interlaced) {
    // Each pass is first column, first row, column step, row step. At width 37 the second takes
    // columns 4, 12, 20, 28 and 36.
    constexpr std::array<std::array<int, 4>, 7> kPasses = {
        {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}};
    for (const auto& [x, y, dx, dy] : kPasses) {
      picture.appendPass(data, x, y, dx, dy);
    }
  } else {
    picture.appendPass(data, 0, 0, 1, 1);
  }
  chunk(png, "IDAT", deflated(data));
  chunk(png, "IEND", {});
  return {png.begin(), png.end()};
}

}  // namespace gbx::test
