/*
 * Flattens the two ladders into one list of codec options that differ only in size, quality and
 * type.
 */
#include "ui/recompress/ladder.hpp"

namespace gbx::ui {
namespace {

platform::CompressOptions optionsFor(const LadderRung& rung, std::string_view fileType) {
  platform::CompressOptions options;
  options.maxSizeMB = kLadderMaxSizeMB;
  options.maxWidthOrHeight = rung.maxWidthOrHeight;
  options.initialQuality = rung.initialQuality;
  options.fileType = std::string(fileType);
  options.preserveExif = false;
  options.useWebWorker = true;
  return options;
}

}  // namespace

// The order is relied on: chooseUpload matches answer i to option i and keeps the earlier
// rendition on equal sizes, so WebP wins a tie against JPEG.
std::vector<platform::CompressOptions> ladderOptions() {
  std::vector<platform::CompressOptions> options;
  options.reserve(WEBP_LADDER.size() + JPEG_LADDER.size());
  for (const LadderRung& rung : WEBP_LADDER) {
    options.push_back(optionsFor(rung, kWebpType));
  }
  for (const LadderRung& rung : JPEG_LADDER) {
    options.push_back(optionsFor(rung, kJpegType));
  }
  return options;
}

}  // namespace gbx::ui
