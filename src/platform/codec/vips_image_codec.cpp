#include "platform/codec/vips_image_codec.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <numeric>

#include "platform/codec/vips_compress.hpp"
#include "platform/codec/vips_decode.hpp"
#include "platform/codec/vips_picture.hpp"
#include "platform/codec/worker_jobs.hpp"

namespace gbx::platform {
namespace {

using DecodeResult = std::expected<vips::VImage, std::string>;
// Shared by the encodes of one size; it goes when the last of them ends.
using Fitted = std::shared_ptr<const std::expected<vips::VImage, std::string>>;
using FittedPictures = std::map<PixelSize, Fitted>;

FittedPictures fitAll(const vips::VImage& upright, const std::vector<PixelSize>& sizes) {
  FittedPictures fitted;
  for (const PixelSize& size : sizes) {
    if (fitted.contains(size)) {
      continue;
    }
    try {
      fitted.emplace(
          size, std::make_shared<const std::expected<vips::VImage, std::string>>(scaleTo(upright, size)));
    } catch (const vips::VError& e) {
      fitted.emplace(size, std::make_shared<const std::expected<vips::VImage, std::string>>(
                               std::unexpected(vipsFailure("The image could not be scaled", e))));
    }
  }
  return fitted;
}

// Rough relative cost of one encode, to start the longest ones first.
double encodeCost(PixelSize size, const std::string& fileType) {
  const double pixels = static_cast<double>(size.width) * size.height;
  return fileType == "image/jpeg" ? pixels : 4.0 * pixels;
}

std::vector<std::size_t> longestFirst(const std::vector<PixelSize>& sizes,
                                      const std::vector<CompressOptions>& options) {
  std::vector<std::size_t> order(options.size());
  std::iota(order.begin(), order.end(), 0);
  std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) {
    return encodeCost(sizes[a], options[a].fileType) > encodeCost(sizes[b], options[b].fileType);
  });
  return order;
}

}  // namespace

VipsImageCodec::VipsImageCodec(core::EventLoop& loop, core::WorkerPool& pool, const VipsRuntime& runtime,
                               EncoderSettings settings)
    : loop_(loop), pool_(pool), runtime_(runtime), settings_(settings) {}

core::Task<CompressResult> VipsImageCodec::compress(ImageSource source, CompressOptions options) {
  if (!isImageType(source.type)) {
    co_return std::unexpected(std::string(kNotAnImageError));
  }
  std::move_only_function<CompressResult()> encode = [&] {
    const PictureWork::Running job = runtime_.pictureJob();
    return compressNow(source, options, settings_);
  };
  co_return co_await runOnPool(pool_, loop_, std::move(encode));
}

core::Task<std::vector<CompressResult>> VipsImageCodec::compressEach(ImageSource source,
                                                                     std::vector<CompressOptions> options) {
  if (!isImageType(source.type)) {
    co_return std::vector<CompressResult>(options.size(), std::unexpected(std::string(kNotAnImageError)));
  }
  const std::size_t sourceBytes = source.bytes.size();
  // Metadata is decoded when any call wants it; the others drop it when encoding.
  const bool keepMetadata = std::ranges::any_of(options, &CompressOptions::preserveExif);
  std::move_only_function<DecodeResult()> decode = [&] {
    const PictureWork::Running job = runtime_.pictureJob();
    return decodeUpright(source.bytes, keepMetadata);
  };
  DecodeResult upright = co_await runOnPool(pool_, loop_, std::move(decode));
  source.bytes = std::string();  // only the pixels are needed from here on
  if (!upright) {
    co_return std::vector<CompressResult>(options.size(), std::unexpected(upright.error()));
  }

  std::vector<PixelSize> sizes;
  sizes.reserve(options.size());
  for (const CompressOptions& each : options) {
    sizes.push_back(fitWithin(sizeOf(*upright), each.maxWidthOrHeight));
  }
  // Every distinct size is made before any encode starts, one after another (libvips
  // spreads each resize over the cores), so that the full-size picture can go before
  // the encoders take their memory.
  std::move_only_function<FittedPictures()> scale = [&] {
    const PictureWork::Running job = runtime_.pictureJob();
    return fitAll(*upright, sizes);
  };
  FittedPictures fitted = co_await runOnPool(pool_, loop_, std::move(scale));
  upright = DecodeResult();

  const std::vector<std::size_t> order = longestFirst(sizes, options);
  std::vector<std::move_only_function<CompressResult()>> jobs;
  jobs.reserve(options.size());
  for (std::size_t index : order) {
    jobs.emplace_back([picture = fitted.at(sizes[index]), each = options[index], sourceBytes,
                       settings = settings_, this]() -> CompressResult {
      const PictureWork::Running job = runtime_.pictureJob();
      if (!*picture) {
        return std::unexpected(picture->error());
      }
      return encodeFitted(**picture, each, sourceBytes, settings);
    });
  }
  fitted.clear();  // the jobs hold the pictures now

  std::vector<CompressResult> finished = co_await runEachOnWorkers(pool_, loop_, std::move(jobs));
  std::vector<CompressResult> results(options.size(), std::unexpected(std::string()));
  for (std::size_t i = 0; i < order.size(); ++i) {
    results[order[i]] = std::move(finished[i]);
  }
  co_return results;
}

}  // namespace gbx::platform
