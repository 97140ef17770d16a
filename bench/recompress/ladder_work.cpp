/*
 * Times the stages of a ladder apart by reading the process CPU clock around each one, and carries
 * the figures between processes as a line of text. The decoded picture feeds the resizes and their
 * map feeds the encodes, so the stages must run in this order. A failed decode or encode throws,
 * so no partial measurement is returned.
 */
#include "recompress/ladder_work.hpp"

#include <map>
#include <sstream>
#include <stdexcept>

#include "platform/codec/pixel_size.hpp"
#include "platform/codec/vips_compress.hpp"
#include "platform/codec/vips_decode.hpp"
#include "platform/codec/vips_picture.hpp"
#include "recompress/corpus.hpp"
#include "recompress/process_stats.hpp"
#include "ui/recompress/ladder.hpp"

namespace gbx::bench {

std::string LadderWork::toLine() const {
  std::ostringstream out;
  // fromLine reads the fields in this same order. Default stream precision keeps six significant
  // digits, so 1.2345678 is written as 1.23457.
  out << decode << ' ' << resizes << ' ' << encodes;
  return out.str();
}

LadderWork LadderWork::fromLine(const std::string& line) {
  LadderWork work;
  std::istringstream in(line);
  if (!(in >> work.decode >> work.resizes >> work.encodes)) {
    throw std::runtime_error("unreadable benchmark line: " + line);
  }
  return work;
}

LadderWork measureLadderWork(const std::filesystem::path& file, const platform::EncoderSettings& settings) {
  // Read before the clock starts, so that loading the file is not charged to the decode.
  const std::string bytes = readBytes(file);
  LadderWork work;

  double start = cpuSeconds();
  std::expected<vips::VImage, std::string> upright =
      platform::decodeUpright(bytes, false, settings.pngDecoder);
  work.decode = cpuSeconds() - start;
  if (!upright) {
    throw std::runtime_error(upright.error());
  }

  const std::vector<platform::CompressOptions> ladder = ui::ladderOptions();
  std::map<platform::PixelSize, vips::VImage> fitted;
  start = cpuSeconds();
  for (const platform::CompressOptions& rung : ladder) {
    const platform::PixelSize size = platform::fitWithin(platform::sizeOf(*upright), rung.maxWidthOrHeight);
    // Keyed by the fitted size, not the rung: rungs that come out at the same size share one
    // resize.
    if (!fitted.contains(size)) {
      fitted.emplace(size, platform::scaleTo(*upright, size));
    }
  }
  work.resizes = cpuSeconds() - start;

  start = cpuSeconds();
  for (const platform::CompressOptions& rung : ladder) {
    // Worked out as in the loop above, so that at() finds the entry made there.
    const platform::PixelSize size = platform::fitWithin(platform::sizeOf(*upright), rung.maxWidthOrHeight);
    const platform::CompressResult answer =
        platform::encodeFitted(fitted.at(size), rung, bytes.size(), settings);
    if (!answer) {
      throw std::runtime_error(answer.error());
    }
  }
  work.encodes = cpuSeconds() - start;
  return work;
}

}  // namespace gbx::bench
