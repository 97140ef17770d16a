/*
 * Takes the ladder apart into decode, resizes and encodes, times each alone and writes a Markdown
 * section per file. The decoded picture and its three scaled copies are kept and serve all the
 * encodes of that file, so the rows of a table differ by encoder settings and not by input. The
 * rungs come from the program's own ladder, split by file type. A failed decode or encode throws
 * and ends the study.
 */
#include "recompress/encoder_study.hpp"

#include <algorithm>
#include <iomanip>
#include <map>
#include <stdexcept>
#include <string>

#include "platform/codec/pixel_size.hpp"
#include "platform/codec/vips_compress.hpp"
#include "platform/codec/vips_decode.hpp"
#include "platform/codec/vips_picture.hpp"
#include "recompress/process_stats.hpp"
#include "ui/recompress/ladder.hpp"

namespace gbx::bench {
namespace {

using platform::CompressOptions;
using platform::EncoderSettings;

// Takes its own copy, so sorting leaves the caller's order alone. The list must not be empty.
double median(std::vector<double> values) {
  std::ranges::sort(values);
  return values[values.size() / 2];
}

// CPU seconds of fn, the median of rounds runs; fn's last result is kept in out.
template <typename F, typename R>
double cpuOf(int rounds, F fn, R& out) {
  // The assignment to out is inside the timed span, so from the second round on, letting go of the
  // previous result is counted too.
  std::vector<double> times;
  for (int i = 0; i < rounds; ++i) {
    const double start = cpuSeconds();
    out = fn();
    times.push_back(cpuSeconds() - start);
  }
  return median(times);
}

// The CPU figure is in seconds and adds up one median per rung, so it is the cost of encoding each
// rung once, however many rounds were run.
struct RungsCost {
  double cpu = 0;
  std::size_t first = 0;     // the first rung's rendition
  std::size_t smallest = 0;  // the smallest rendition of the rungs
};

// The map must hold a picture for each rung's maxWidthOrHeight; at() throws for a side that was
// not prepared.
RungsCost encodeRungs(const std::map<int, vips::VImage>& fitted, const std::vector<CompressOptions>& rungs,
                      std::size_t sourceBytes, const EncoderSettings& settings, int rounds) {
  // The smallest size starts at the largest possible value so that the first rendition replaces
  // it, while 0 in first marks that no rung has been recorded yet.
  RungsCost cost{0, 0, SIZE_MAX};
  for (const CompressOptions& rung : rungs) {
    platform::CompressResult answer;
    // Two rungs with medians of 0.2 s and 0.3 s add up to 0.5 s.
    cost.cpu += cpuOf(
        rounds,
        [&] { return platform::encodeFitted(fitted.at(rung.maxWidthOrHeight), rung, sourceBytes, settings); },
        answer);
    if (!answer) {
      throw std::runtime_error(answer.error());
    }
    if (cost.first == 0) {
      cost.first = answer->bytes.size();
    }
    cost.smallest = std::min(cost.smallest, answer->bytes.size());
  }
  return cost;
}

// Adding 0.5 before the cut to a whole number rounds to the nearest millisecond: 0.0126 s becomes
// 13.1 and prints as 13. This holds for values of zero and up.
std::string ms(double seconds) {
  return std::to_string(static_cast<long>(seconds * 1000 + 0.5));
}

}  // namespace

void studyEncoders(const std::vector<CorpusFile>& files, const EncoderSettings& chosen, int rounds,
                   std::ostream& out) {
  // The ladder's order is kept within each list, so "first rung" in the tables means the first of
  // that type. Whatever is not WebP lands in the JPEG list.
  std::vector<CompressOptions> webp;
  std::vector<CompressOptions> jpeg;
  for (const CompressOptions& o : ui::ladderOptions()) {
    (o.fileType == "image/webp" ? webp : jpeg).push_back(o);
  }

  for (const CorpusFile& file : files) {
    const std::string bytes = readBytes(file.path);
    std::expected<vips::VImage, std::string> upright;
    const double decodeCpu = cpuOf(
        rounds, [&] { return platform::decodeUpright(bytes, false); }, upright);
    if (!upright) {
      throw std::runtime_error(upright.error());
    }
    std::map<int, vips::VImage> fitted;
    double resizeCpu = 0;
    // These sides have to cover those the ladder's rungs ask for. A rung with a new side needs it
    // added here, or encodeRungs throws when it looks the picture up.
    for (int side : {3000, 2560, 2200}) {
      const platform::PixelSize size = platform::fitWithin(platform::sizeOf(*upright), side);
      resizeCpu += cpuOf(
          rounds, [&] { return platform::scaleTo(*upright, size); }, fitted[side]);
    }

    out << "\n### " << file.label << " (" << bytes.size() / 1024 << " KiB)\n\n";
    out << "Decode " << ms(decodeCpu) << " ms CPU; three resizes " << ms(resizeCpu) << " ms CPU.\n\n";
    out << "| encoder setting | CPU of its rungs (ms) | first rung (bytes) | smallest rendition (bytes) |\n"
        << "|---|---:|---:|---:|\n";
    // Only the effort changes from row to row; the other settings stay as chosen.
    for (int method = 0; method <= 6; ++method) {
      EncoderSettings s = chosen;
      s.webpEffort = method;
      const RungsCost cost = encodeRungs(fitted, webp, bytes.size(), s, rounds);
      out << "| WebP method " << method << (method == chosen.webpEffort ? " (chosen)" : "") << ", 4 rungs | "
          << ms(cost.cpu) << " | " << cost.first << " | " << cost.smallest << " |\n";
    }
    // Two switches give four rows, and exactly one of them matches the chosen settings in both and
    // is marked.
    for (bool optimize : {false, true}) {
      for (bool subsample : {true, false}) {
        EncoderSettings s = chosen;
        s.jpegOptimizeCoding = optimize;
        s.jpegChromaSubsampling = subsample;
        const bool isChosen =
            optimize == chosen.jpegOptimizeCoding && subsample == chosen.jpegChromaSubsampling;
        const RungsCost cost = encodeRungs(fitted, jpeg, bytes.size(), s, rounds);
        out << "| JPEG " << (optimize ? "optimised coding" : "plain coding") << ", "
            << (subsample ? "4:2:0 always" : "libvips default (4:4:4 at Q>=90)")
            << (isChosen ? " (chosen)" : "") << ", 3 rungs | " << ms(cost.cpu) << " | " << cost.first << " | "
            << cost.smallest << " |\n";
      }
    }
    // Encoded afresh instead of picked out of the tables above, so these figures can differ
    // slightly from the rows marked as chosen.
    const RungsCost webpChosen = encodeRungs(fitted, webp, bytes.size(), chosen, rounds);
    const RungsCost jpegChosen = encodeRungs(fitted, jpeg, bytes.size(), chosen, rounds);
    // With a decode of 100 ms, resizes of 60 ms and encodes of 640 ms, the least wall time below
    // is 100 + 700 / 2 = 450 ms.
    const double encodes = webpChosen.cpu + jpegChosen.cpu;
    out << "\nWith the chosen settings: seven encodes " << ms(encodes) << " ms CPU, so " << ms(encodes / 2)
        << " ms on two cores; with the decode (which cannot be split) and the resizes, the least wall time "
           "is "
        << ms(decodeCpu + (resizeCpu + encodes) / 2) << " ms.\n";
  }
}

}  // namespace gbx::bench
