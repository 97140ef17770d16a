/*
 * Times a full decode and a 512 pixel thumbnail by two routes for each PNG of the corpus and
 * writes one Markdown row per file. A file is read into memory once before its timings, so reading
 * from disk is not counted. Each of the four steps then runs all its rounds before the next one
 * starts.
 */
#include "recompress/decoders.hpp"

#include <algorithm>
#include <functional>
#include <iomanip>
#include <sstream>
#include <stdexcept>

#include "platform/codec/thumbnail_picture.hpp"
#include "platform/codec/vips_decode.hpp"
#include "platform/codec/vips_picture.hpp"
#include "recompress/process_stats.hpp"

namespace gbx::bench {
namespace {

using platform::PngDecoder;

// Median CPU seconds of rounds calls of work.
double medianCpu(int rounds, const std::function<void()>& work) {
  // Rounds must be at least 1, as the middle element is read after sorting; an even count gives
  // the upper of the two middle values.
  std::vector<double> seconds;
  for (int i = 0; i < rounds; ++i) {
    const double start = cpuSeconds();
    work();
    seconds.push_back(cpuSeconds() - start);
  }
  std::ranges::sort(seconds);
  return seconds[seconds.size() / 2];
}

// Rounds to whole milliseconds for display only; the ratios are taken from the unrounded seconds.
std::string ms(double seconds) {
  std::ostringstream s;
  s << std::fixed << std::setprecision(0) << seconds * 1000 << " ms";
  return s.str();
}

// Throws on failure, so a decode that gave up early cannot pass for a fast one.
void decodeWith(const std::string& bytes, PngDecoder decoder) {
  if (!platform::decodeUpright(bytes, false, decoder)) {
    throw std::runtime_error("decoding failed");
  }
}

// The thumbnail as libvips alone makes it: the file shrunk to fit 512 pixels, in memory.
void libvipsThumbnail(const std::string& bytes) {
  // The blob borrows the bytes without copying or freeing them, so they must outlive it. libvips
  // works lazily: copy_memory is what makes the pixels get computed within the timing.
  const platform::BlobPtr blob(vips_blob_new(nullptr, bytes.data(), bytes.size()));
  (void)vips::VImage::thumbnail_buffer(blob.get(), 512, vips::VImage::option()->set("height", 512))
      .copy_memory();
}

}  // namespace

void compareDecoders(const std::vector<CorpusFile>& files, int rounds, std::ostream& out) {
  out << "CPU time, medians of " << rounds << " rounds.\n\n"
      << "| image | decode, libvips | decode, libspng | libspng / libvips | thumbnail, libvips | thumbnail, "
         "libspng | libspng / libvips |\n|---|---:|---:|---:|---:|---:|---:|\n";
  for (const CorpusFile& file : files) {
    if (file.type != "image/png") {
      continue;
    }
    const std::string bytes = readBytes(file.path);
    const double viaLibvips = medianCpu(rounds, [&] { decodeWith(bytes, PngDecoder::libvips); });
    const double viaLibspng = medianCpu(rounds, [&] { decodeWith(bytes, PngDecoder::libspng); });
    const double thumbLibvips = medianCpu(rounds, [&] { libvipsThumbnail(bytes); });
    // Calling value() throws when no thumbnail was made, which ends the run instead of timing a
    // failure.
    const double thumbLibspng =
        medianCpu(rounds, [&] { (void)platform::makeThumbnailPicture(bytes, 512).value(); });
    std::ostringstream ratio;
    // Below 1 means libspng took less time: 30 ms against 60 ms shows as 0.50.
    ratio << std::fixed << std::setprecision(2) << viaLibspng / viaLibvips << " | " << ms(thumbLibvips)
          << " | " << ms(thumbLibspng) << " | " << thumbLibspng / thumbLibvips;
    out << "| " << file.label << " | " << ms(viaLibvips) << " | " << ms(viaLibspng) << " | " << ratio.str()
        << " |\n";
    out.flush();
  }
}

}  // namespace gbx::bench
