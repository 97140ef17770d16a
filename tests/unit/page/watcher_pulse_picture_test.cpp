// The Monitoring card's pulse picture (assets/watcher-pulse.png) as the page ships
// it: an animated PNG of one pixel in the stylesheet's --ok colour whose opacity
// follows the dot's pulse, 1 -> 0.25 -> 1 over 2 s, taken every half second.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <regex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/page/page_assets.hpp"

namespace gbx::test {
namespace {

using Bytes = std::vector<unsigned char>;

// An unknown name records a non-fatal failure and gives an empty span, so the caller goes on with
// no bytes.
std::span<const unsigned char> pageFile(std::string_view name) {
  for (const auto& file : ui::page::embeddedFiles()) {
    if (file.name == name) {
      return file.bytes;
    }
  }
  ADD_FAILURE() << "the page has no " << name;
  return {};
}

// Reads the first four bytes and ignores the rest, so a caller passes a subspan starting at the
// field; fewer than four bytes break the precondition. Each byte is widened before the shift,
// since it would otherwise promote to a signed int that cannot hold 0x80 shifted by 24. Bytes 00
// 00 01 2c give 300.
std::uint32_t bigEndian32(std::span<const unsigned char> at) {
  return (std::uint32_t{at[0]} << 24U) | (std::uint32_t{at[1]} << 16U) | (std::uint32_t{at[2]} << 8U) |
         std::uint32_t{at[3]};
}
std::uint16_t bigEndian16(std::span<const unsigned char> at) {
  return static_cast<std::uint16_t>((at[0] << 8U) | at[1]);
}

// PNG's chunk checksum (CRC-32, ISO 3309), bit by bit: the chunks here are small.
std::uint32_t crc32Of(std::span<const unsigned char> bytes) {
  // Starting from all ones makes leading zero bytes count; from zero they would leave the register
  // unchanged.
  std::uint32_t crc = 0xffffffffU;
  for (const unsigned char byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) {
      // The lowest bit is handled first, so the register shifts right and the polynomial is
      // written in its bit-reversed form.
      crc = (crc & 1U) != 0 ? (crc >> 1U) ^ 0xedb88320U : crc >> 1U;
    }
  }
  return crc ^ 0xffffffffU;
}

// The type is copied, but data is a view into the file's bytes, which must outlive the chunk.
struct Chunk {
  std::string type;
  std::span<const unsigned char> data;
};

// The chunks of a PNG file, each with its checksum checked; empty when the file is broken.
std::vector<Chunk> chunksOf(std::span<const unsigned char> png) {
  static constexpr std::array<unsigned char, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (png.size() < kSignature.size() || !std::equal(kSignature.begin(), kSignature.end(), png.begin())) {
    ADD_FAILURE() << "no PNG signature";
    return {};
  }
  std::vector<Chunk> chunks;
  std::size_t at = kSignature.size();
  // Twelve bytes surround the data of a chunk: four of length, four of type and four of checksum.
  // A chunk of 13 data bytes at offset 8 therefore puts the next one at 8 + 12 + 13 = 33.
  while (at + 12 <= png.size()) {
    const std::uint32_t length = bigEndian32(png.subspan(at));
    // A length that runs past the end stops the walk with "at" short of the file size, which the
    // check after the loop reports.
    if (at + 12 + length > png.size()) {
      break;
    }
    // The checksum covers type and data but not the length field.
    const auto typeAndData = png.subspan(at + 4, 4 + length);
    const std::uint32_t crc = bigEndian32(png.subspan(at + 8 + length));
    if (crc != crc32Of(typeAndData)) {
      ADD_FAILURE() << "bad checksum at byte " << at;
      return {};
    }
    chunks.push_back({std::string(typeAndData.begin(), typeAndData.begin() + 4), typeAndData.subspan(4)});
    at += 12 + length;
  }
  if (at != png.size() || chunks.empty() || chunks.back().type != "IEND") {
    ADD_FAILURE() << "the PNG does not end with IEND";
    return {};
  }
  return chunks;
}

Bytes inflate(std::span<const unsigned char> zlibData) {
  GZlibDecompressor* decompressor = g_zlib_decompressor_new(G_ZLIB_COMPRESSOR_FORMAT_ZLIB);
  // One row of one RGBA pixel inflates to 5 bytes, so 64 leave ample room and a single convert
  // call is enough. Any result other than finished counts as a failure.
  Bytes out(64);
  gsize read = 0;
  gsize written = 0;
  GError* error = nullptr;
  const GConverterResult result =
      g_converter_convert(G_CONVERTER(decompressor), zlibData.data(), zlibData.size(), out.data(), out.size(),
                          G_CONVERTER_INPUT_AT_END, &read, &written, &error);
  // Released before the result is looked at, so the success and failure paths both free it.
  g_object_unref(decompressor);
  if (result != G_CONVERTER_FINISHED) {
    ADD_FAILURE() << "pixel data does not inflate: " << (error != nullptr ? error->message : "not finished");
    g_clear_error(&error);
    return {};
  }
  out.resize(written);
  return out;
}

struct Frame {
  double seconds = 0;  // how long it shows
  unsigned disposeOp = 0;
  unsigned blendOp = 0;
  Bytes pixel;  // R, G, B, A
};

// The frames of a 1 x 1 RGBA animated PNG with the number of plays it asks for.
struct Animation {
  // Starts at 1 so that a PNG without an animation control chunk fails the later check for 0
  // plays.
  std::uint32_t plays = 1;
  std::vector<Frame> frames;
};

// Walks the chunks in file order: a frame control opens a pending frame, and the next pixel data
// fills it, stores it and closes it. Each frame must therefore have its pixels in a single data
// chunk. A frame control with no data after it adds no frame, which shows up in the caller's frame
// count.
Animation animationOf(const std::vector<Chunk>& chunks) {
  Animation animation;
  std::optional<Frame> pending;
  // One counter serves frame controls and fdAT chunks together, while IDAT carries no number. Two
  // frames give fcTL 0, IDAT, fcTL 1, fdAT 2.
  std::uint32_t sequence = 0;
  const auto takePixels = [&](std::span<const unsigned char> zlibData) {
    if (!pending) {
      ADD_FAILURE() << "pixel data without a frame control";
      return;
    }
    const Bytes row = inflate(zlibData);
    // The five bytes are the filter type followed by R, G, B and A. A failed ASSERT leaves only
    // this lambda, so the walk over the chunks continues.
    ASSERT_EQ(row.size(), 5U) << "one row of one RGBA pixel";
    EXPECT_EQ(row[0], 0) << "no row filter";
    pending->pixel.assign(row.begin() + 1, row.end());
    animation.frames.push_back(*pending);
    pending.reset();
  };
  for (const auto& chunk : chunks) {
    if (chunk.type == "IHDR") {
      if (chunk.data.size() != 13) {
        ADD_FAILURE() << "IHDR of " << chunk.data.size() << " bytes";
        return animation;
      }
      EXPECT_EQ(bigEndian32(chunk.data), 1U) << "width";
      EXPECT_EQ(bigEndian32(chunk.data.subspan(4)), 1U) << "height";
      EXPECT_EQ(chunk.data[8], 8) << "bit depth";
      EXPECT_EQ(chunk.data[9], 6) << "colour type RGBA";
      EXPECT_EQ(chunk.data[12], 0) << "not interlaced";
    } else if (chunk.type == "acTL" && chunk.data.size() == 8) {
      animation.plays = bigEndian32(chunk.data.subspan(4));
    } else if (chunk.type == "fcTL") {
      if (chunk.data.size() != 26) {
        ADD_FAILURE() << "fcTL of " << chunk.data.size() << " bytes";
        return animation;
      }
      // The macro evaluates its arguments once, so the counter advances by one even when the check
      // fails.
      EXPECT_EQ(bigEndian32(chunk.data), sequence++) << "frame controls in sequence";
      EXPECT_EQ(bigEndian32(chunk.data.subspan(4)), 1U);
      EXPECT_EQ(bigEndian32(chunk.data.subspan(8)), 1U);
      const double numerator = bigEndian16(chunk.data.subspan(20));
      const double denominator = bigEndian16(chunk.data.subspan(22));
      // The delay is a fraction of a second, and a zero denominator stands for hundredths: 1/2 and
      // 50/0 both give 0.5.
      pending = Frame{.seconds = numerator / (denominator == 0 ? 100 : denominator),
                      .disposeOp = chunk.data[24],
                      .blendOp = chunk.data[25],
                      .pixel = {}};
    } else if (chunk.type == "IDAT") {
      takePixels(chunk.data);
    } else if (chunk.type == "fdAT") {
      EXPECT_EQ(bigEndian32(chunk.data), sequence++) << "frame data in sequence";
      // Skips the sequence number; what follows is zlib data just as in IDAT.
      takePixels(chunk.data.subspan(4));
    }
  }
  return animation;
}

// The --ok token of the stylesheet, as R, G, B.
Bytes okColour() {
  const auto css = pageFile("assets/styles.css");
  const std::string text(css.begin(), css.end());
  std::smatch found;
  // Accepts only the six-digit form and takes the first match in the style sheet.
  if (!std::regex_search(text, found, std::regex("--ok:\\s*#([0-9a-fA-F]{6})\\s*;"))) {
    ADD_FAILURE() << "styles.css declares no --ok colour";
    return {};
  }
  const unsigned long rgb = std::stoul(found[1].str(), nullptr, 16);
  // For example, #12ab34 splits into 0x12, 0xab and 0x34.
  return {static_cast<unsigned char>(rgb >> 16U), static_cast<unsigned char>((rgb >> 8U) & 0xffU),
          static_cast<unsigned char>(rgb & 0xffU)};
}

TEST(WatcherPulsePicture, PlaysTheDotsPulseInTheOkColourWithoutEnd) {
  const auto chunks = chunksOf(pageFile("assets/watcher-pulse.png"));
  ASSERT_FALSE(chunks.empty());
  const Animation animation = animationOf(chunks);
  EXPECT_EQ(animation.plays, 0U) << "0 plays: without end";

  // The pulse eases from 1 down to 0.25 over the first second and back over the
  // next: half way through each half it is at 0.625.
  const std::array opacities = {1.0, 0.625, 0.25, 0.625};
  // Fatal, because the loop below uses the frame index to read opacities.
  ASSERT_EQ(animation.frames.size(), opacities.size());
  const Bytes ok = okColour();
  double cycle = 0;
  for (std::size_t i = 0; i < animation.frames.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    const Frame& frame = animation.frames[i];
    EXPECT_DOUBLE_EQ(frame.seconds, 0.5);
    EXPECT_EQ(frame.disposeOp, 0U) << "the frame stays until the next";
    EXPECT_EQ(frame.blendOp, 0U) << "the next frame replaces it instead of being drawn over it";
    ASSERT_EQ(frame.pixel.size(), 4U);
    EXPECT_EQ(Bytes(frame.pixel.begin(), frame.pixel.begin() + 3), ok);
    // Allows half a step of the 8-bit alpha, which is just the rounding error: 0.625 x 255 is
    // 159.375, so 159 passes and 160 fails.
    EXPECT_NEAR(frame.pixel[3] / 255.0, opacities[i], 0.5 / 255);
    cycle += frame.seconds;
  }
  EXPECT_DOUBLE_EQ(cycle, 2.0);
}

}  // namespace
}  // namespace gbx::test
