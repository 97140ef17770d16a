/*
 * Makes small JPEG previews from encoded picture bytes. The format is checked first, then libvips
 * decodes, shrinks and crops in one operation, and the result is made opaque sRGB before saving.
 * The class runs this same function on the worker pool, while direct callers stay on their own
 * thread.
 */
#include "platform/codec/vips_thumbnailer.hpp"

#include <utility>
#include <vips/vips8>

#include "platform/codec/vips_decode.hpp"
#include "platform/codec/vips_picture.hpp"

namespace gbx::platform {
namespace {

constexpr int kThumbnailQuality = 82;

// Pictures are not enlarged, so one of 100x80 in a 320x200 box stays 100x80 and the result can be
// smaller than the box.
vips::VImage shrunk(const std::string& bytes, ThumbnailBox box) {
  // The blob borrows the bytes, which outlive it.
  const BlobPtr blob(vips_blob_new(nullptr, bytes.data(), bytes.size()));
  // Shrink-on-load where the format allows it; EXIF orientation applied; cut from
  // the centre to fill the box, as the page shows it. A truncated file fails.
  return vips::VImage::thumbnail_buffer(blob.get(), box.width,
                                        vips::VImage::option()
                                            ->set("height", box.height)
                                            ->set("crop", VIPS_INTERESTING_CENTRE)
                                            ->set("size", VIPS_SIZE_DOWN)
                                            ->set("option_string", "fail_on=truncated"));
}

}  // namespace

std::expected<EncodedImage, std::string> makeThumbnail(const std::string& bytes, ThumbnailBox box) {
  if (auto accepted = checkAcceptedFormat(bytes); !accepted) {
    return std::unexpected(std::move(accepted.error()));
  }
  try {
    vips::VImage small = shrunk(bytes, box);
    // Grey pictures, for example, gain three colour bands here, which the three-value white
    // background below relies on.
    if (small.interpretation() != VIPS_INTERPRETATION_sRGB) {
      small = small.colourspace(VIPS_INTERPRETATION_sRGB);
    }
    if (small.has_alpha()) {
      small = small.flatten(vips::VImage::option()->set("background", std::vector<double>{255, 255, 255}));
    }
    // libvips computes pixels on demand, so a damaged file may fail as late as this save; it has
    // to stay inside the try.
    const BlobPtr jpeg(
        small.jpegsave_buffer(vips::VImage::option()->set("Q", kThumbnailQuality)->set("strip", true)));
    return EncodedImage{bytesOf(jpeg), "image/jpeg"};
  } catch (const vips::VError& e) {
    return std::unexpected(vipsFailure("The image could not be decoded", e));
  }
}

core::Task<std::expected<EncodedImage, std::string>> VipsThumbnailer::thumbnail(std::string bytes,
                                                                                ThumbnailBox box) {
  // bytes is held by the coroutine frame, which outlives the job, so the reference avoids copying
  // the whole file.
  co_return co_await core::runOnWorker(pool_, loop_, [&bytes, box, this] {
    const PictureWork::Running job = runtime_.pictureJob();
    return makeThumbnail(bytes, box);
  });
}

}  // namespace gbx::platform
