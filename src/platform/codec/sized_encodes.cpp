#include "platform/codec/sized_encodes.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <map>
#include <memory>
#include <optional>

#include "core/resume_on_loop.hpp"
#include "platform/codec/pixel_size.hpp"
#include "platform/codec/streamed_png.hpp"
#include "platform/codec/vips_compress.hpp"
#include "platform/codec/vips_decode.hpp"
#include "platform/codec/vips_picture.hpp"

namespace gbx::platform {
namespace {

using Answers = std::vector<CompressResult>;
using Fitted = std::expected<vips::VImage, std::string>;

// Rough relative cost of one encode, to start the longest ones first.
double encodeCost(PixelSize size, const std::string& fileType) {
  const double pixels = static_cast<double>(size.width) * size.height;
  return fileType == "image/jpeg" ? pixels : 4.0 * pixels;
}

// What the jobs of one call share. Each answer is written by one job only; the
// job that writes the last one hands them all to the waiting task.
struct Run {
  Run(core::WorkerPool& workers, const VipsRuntime& vips, std::vector<CompressOptions> rungs,
      std::size_t bytes, EncoderSettings encoderSettings)
      : pool(workers),
        runtime(vips),
        options(std::move(rungs)),
        sourceBytes(bytes),
        settings(encoderSettings),
        answers(options.size()),
        remaining(options.size()) {}

  core::WorkerPool& pool;
  const VipsRuntime& runtime;
  const std::vector<CompressOptions> options;
  const std::size_t sourceBytes;
  const EncoderSettings settings;
  std::vector<std::optional<CompressResult>> answers;
  std::atomic<std::size_t> remaining;
  std::optional<core::Resolver<Answers>> resolve;

  void answer(std::size_t rung, CompressResult result) {
    answers[rung].emplace(std::move(result));
    if (remaining.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      Answers all;
      all.reserve(answers.size());
      for (auto& each : answers) {
        all.push_back(std::move(*each));
      }
      (*resolve)(std::move(all));
    }
  }
};

CompressResult failure(const std::exception& e) {
  return std::unexpected(std::string("The image could not be encoded: ") + e.what());
}

void encodeOnPool(const std::shared_ptr<Run>& run, std::shared_ptr<const Fitted> fitted, std::size_t rung) {
  run->pool.submit([run, fitted = std::move(fitted), rung]() mutable {
    CompressResult result = std::unexpected(std::string());
    try {
      const PictureWork::Running job = run->runtime.pictureJob();
      result = *fitted ? encodeFitted(**fitted, run->options[rung], run->sourceBytes, run->settings)
                       : CompressResult(std::unexpected(fitted->error()));
    } catch (const std::exception& e) {
      result = failure(e);
    }
    fitted.reset();  // the size goes with its last encode, before the answers are handed on
    run->answer(rung, std::move(result));
  });
}

// streamed is the stream the picture is read from while it is decoded, if any:
// when that decoding fails, the job stands down and the size is made again
// from libvips' decoding.
void scaleOnPool(const std::shared_ptr<Run>& run, std::shared_ptr<const vips::VImage> upright, PixelSize size,
                 std::vector<std::size_t> rungs, std::shared_ptr<StreamedPng> streamed = nullptr) {
  run->pool.submit([run, upright = std::move(upright), size, rungs = std::move(rungs),
                    streamed = std::move(streamed)]() mutable {
    std::shared_ptr<const Fitted> fitted;
    try {
      const PictureWork::Running job = run->runtime.pictureJob();
      fitted = std::make_shared<const Fitted>(scaleTo(*upright, size));
    } catch (const vips::VError& e) {
      fitted =
          std::make_shared<const Fitted>(std::unexpected(vipsFailure("The image could not be scaled", e)));
    } catch (const std::exception& e) {
      fitted = std::make_shared<const Fitted>(std::unexpected(failure(e).error()));
    }
    upright.reset();  // the last size made lets the whole picture go
    if (!*fitted && streamed && streamed->failed()) {
      return;
    }
    for (std::size_t rung : rungs) {
      encodeOnPool(run, fitted, rung);
    }
  });
}

using SizePlan = std::vector<std::pair<PixelSize, std::vector<std::size_t>>>;

// The distinct sizes of a picture of size whole, largest first, each with its
// rungs, longest encode first.
SizePlan planFor(PixelSize whole, const std::vector<CompressOptions>& options) {
  std::map<PixelSize, std::vector<std::size_t>> rungsBySize;
  for (std::size_t i = 0; i < options.size(); ++i) {
    rungsBySize[fitWithin(whole, options[i].maxWidthOrHeight)].push_back(i);
  }
  SizePlan sizes(rungsBySize.begin(), rungsBySize.end());
  std::ranges::stable_sort(sizes, [](const auto& a, const auto& b) {
    return static_cast<double>(a.first.width) * a.first.height >
           static_cast<double>(b.first.width) * b.first.height;
  });
  for (auto& [size, rungs] : sizes) {
    std::ranges::stable_sort(rungs, [&options, size = size](std::size_t a, std::size_t b) {
      return encodeCost(size, options[a].fileType) > encodeCost(size, options[b].fileType);
    });
  }
  return sizes;
}

// A plain RGB PNG streamed through libspng, or nullptr.
std::shared_ptr<StreamedPng> streamFor(const std::string& bytes, bool keepMetadata,
                                       const EncoderSettings& settings) {
  if (keepMetadata || settings.pngDecoder != PngDecoder::libspng) {
    return nullptr;
  }
  try {
    const auto loader = acceptedLoader(bytes);
    if (!loader || *loader != kPngLoader) {
      return nullptr;
    }
    return StreamedPng::open(bytes, openHeader(bytes));
  } catch (const vips::VError&) {
    vips_error_clear();
    return nullptr;
  }
}

// Decodes the file and schedules every size. Runs on the pool.
void decodeAndSchedule(const std::shared_ptr<Run>& run, const std::string& bytes, bool keepMetadata) {
  std::shared_ptr<StreamedPng> stream;
  {
    const PictureWork::Running job = run->runtime.pictureJob();
    stream = streamFor(bytes, keepMetadata, run->settings);
    const SizePlan sizes = stream ? planFor(sizeOf(stream->picture()), run->options) : SizePlan{};
    // A picture no rung makes smaller has nothing to scale while it is decoded.
    if (stream && sizes.front().first != sizeOf(stream->picture())) {
      // The largest size is scaled from the rows as they arrive, on another worker.
      scaleOnPool(run, std::make_shared<const vips::VImage>(stream->growing()), sizes.front().first,
                  sizes.front().second, stream);
      if (stream->decode(bytes)) {
        const auto picture = std::make_shared<const vips::VImage>(stream->picture());
        for (std::size_t i = 1; i < sizes.size(); ++i) {
          scaleOnPool(run, picture, sizes[i].first, sizes[i].second);
        }
        return;
      }
    }
  }
  // Not streamed, or libspng failed where libvips may still succeed.
  std::expected<vips::VImage, std::string> upright = std::unexpected(std::string());
  {
    const PictureWork::Running job = run->runtime.pictureJob();
    upright = decodeUpright(bytes, keepMetadata, run->settings.pngDecoder);
  }
  if (!upright) {
    for (std::size_t rung = 0; rung < run->options.size(); ++rung) {
      run->answer(rung, std::unexpected(upright.error()));
    }
    return;
  }
  const auto picture = std::make_shared<const vips::VImage>(std::move(*upright));
  for (auto& [size, rungs] : planFor(sizeOf(*picture), run->options)) {
    scaleOnPool(run, picture, size, std::move(rungs));
  }
}

}  // namespace

core::Task<std::vector<CompressResult>> decodeAndEncodeEachSize(core::WorkerPool& pool, core::EventLoop& loop,
                                                                const VipsRuntime& runtime, std::string bytes,
                                                                std::vector<CompressOptions> options,
                                                                EncoderSettings settings) {
  if (options.empty()) {
    co_return Answers{};
  }
  // Metadata is decoded when any call wants it; the others drop it when encoding.
  const bool keepMetadata = std::ranges::any_of(options, &CompressOptions::preserveExif);
  const std::size_t sourceBytes = bytes.size();
  auto run = std::make_shared<Run>(pool, runtime, std::move(options), sourceBytes, settings);
  auto source = std::make_shared<const std::string>(std::move(bytes));
  co_return co_await core::awaitCallback<Answers>(loop, [&](core::Resolver<Answers> resolve) {
    run->resolve.emplace(std::move(resolve));
    pool.submit([run, source = std::move(source), keepMetadata]() mutable {
      try {
        decodeAndSchedule(run, *source, keepMetadata);
      } catch (const std::exception& e) {
        // Nothing was scheduled: every rung fails alike.
        for (std::size_t rung = 0; rung < run->options.size(); ++rung) {
          run->answer(rung, failure(e));
        }
      }
      source.reset();  // the file's bytes are no longer needed
    });
  });
}

}  // namespace gbx::platform
