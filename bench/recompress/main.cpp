// recompress_bench: the recompression ladder over a corpus of screenshot-like
// pictures, the shared form side by side with the naive one (seven independent
// decode-and-encode passes), each run in a fresh process so that its peak memory
// is its own.
//
//   recompress_bench compare [rounds] [encoder flags]   the side-by-side table (default)
//   recompress_bench encoders [rounds]                  what each encoder setting costs and saves
//   recompress_bench ladder FILE TYPE shared|independent [encoder flags]   one run, one line
//   recompress_bench work FILE [encoder flags]          the ladder's unavoidable work, one line
//   recompress_bench versus OTHER_BENCH [rounds] [--only LABEL_PART]   this build against another's
//   recompress_bench decoders [rounds]                  libvips and libspng decoding the PNGs
//   recompress_bench corpus                             only make the corpus
//
// Encoder flags: --webp-effort N, --jpeg-optimize 0|1, --jpeg-subsample 0|1,
// --png-decoder libspng|libvips.
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/codec/vips_runtime.hpp"
#include "recompress/compare.hpp"
#include "recompress/corpus.hpp"
#include "recompress/decoders.hpp"
#include "recompress/encoder_study.hpp"
#include "recompress/ladder_run.hpp"
#include "recompress/ladder_work.hpp"
#include "recompress/versus.hpp"

namespace {

using gbx::platform::EncoderSettings;

struct Arguments {
  std::vector<std::string> positional;
  EncoderSettings settings;
  std::vector<std::string> encoderFlags;  // as given, to pass on to child runs
  std::string only;                       // versus: only corpus files whose label holds this
};

Arguments parse(int argc, char** argv) {
  Arguments args;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--only" && i + 1 < argc) {
      args.only = argv[++i];
    } else if (a == "--png-decoder" && i + 1 < argc) {
      const std::string decoder = argv[++i];
      if (decoder != "libspng" && decoder != "libvips") {
        throw std::runtime_error("--png-decoder takes libspng or libvips");
      }
      args.settings.pngDecoder =
          decoder == "libspng" ? gbx::platform::PngDecoder::libspng : gbx::platform::PngDecoder::libvips;
      args.encoderFlags.push_back(a);
      args.encoderFlags.push_back(decoder);
    } else if (a.starts_with("--") && i + 1 < argc) {
      const int value = std::stoi(argv[i + 1]);
      if (a == "--webp-effort") {
        args.settings.webpEffort = value;
      } else if (a == "--jpeg-optimize") {
        args.settings.jpegOptimizeCoding = value != 0;
      } else if (a == "--jpeg-subsample") {
        args.settings.jpegChromaSubsampling = value != 0;
      } else {
        throw std::runtime_error("unknown flag " + a);
      }
      args.encoderFlags.push_back(a);
      args.encoderFlags.emplace_back(argv[++i]);
    } else {
      args.positional.push_back(a);
    }
  }
  return args;
}

int roundsFrom(const Arguments& args, int fallback) {
  return args.positional.size() > 1 ? std::stoi(args.positional[1]) : fallback;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Arguments args = parse(argc, argv);
    const std::string command = args.positional.empty() ? "compare" : args.positional[0];
    // libvips starts once per process and cannot start again after shutting down.
    const gbx::platform::VipsRuntime vips("recompress_bench");
    if (command == "ladder" && args.positional.size() == 4) {
      const auto passes =
          args.positional[3] == "shared" ? gbx::ui::LadderPasses::shared : gbx::ui::LadderPasses::independent;
      std::cout << gbx::bench::runLadder(vips, args.positional[1], args.positional[2], passes, args.settings)
                       .toLine()
                << '\n';
      return 0;
    }
    if (command == "work" && args.positional.size() == 2) {
      std::cout << gbx::bench::measureLadderWork(args.positional[1], args.settings).toLine() << '\n';
      return 0;
    }
    if (command == "versus" && args.positional.size() >= 2) {
      std::vector<gbx::bench::CorpusFile> files = gbx::bench::corpusFiles();
      std::erase_if(files, [&](const gbx::bench::CorpusFile& f) { return !f.label.contains(args.only); });
      const int rounds = args.positional.size() > 2 ? std::stoi(args.positional[2]) : 5;
      gbx::bench::compareWithBuild(args.positional[1], files, rounds, args.encoderFlags, std::cout);
      return 0;
    }
    if (command == "decoders") {
      gbx::bench::compareDecoders(gbx::bench::corpusFiles(), roundsFrom(args, 5), std::cout);
      return 0;
    }
    if (command == "corpus") {
      gbx::bench::corpusFiles();
      return 0;
    }
    if (command == "encoders") {
      gbx::bench::studyEncoders(gbx::bench::corpusFiles(), args.settings, roundsFrom(args, 3), std::cout);
      return 0;
    }
    if (command == "compare") {
      gbx::bench::compareForms(gbx::bench::corpusFiles(), roundsFrom(args, 5), args.encoderFlags, std::cout);
      return 0;
    }
    std::cerr
        << "usage: recompress_bench [compare [rounds] | encoders [rounds] | versus OTHER_BENCH [rounds] "
           "[--only LABEL_PART] | decoders [rounds] | corpus | ladder FILE TYPE shared|independent] "
           "[--webp-effort N] [--jpeg-optimize 0|1] [--jpeg-subsample 0|1] [--png-decoder libspng|libvips]\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "recompress_bench: " << e.what() << '\n';
    return 1;
  }
}
