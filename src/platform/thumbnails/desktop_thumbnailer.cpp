/*
 * Answers a request from the cache when it can and otherwise makes the picture. The coroutines
 * start on the loop and hand blocking cache access, decoding and encoding to the worker pool
 * through runOnWorker. thumbnail stamps the file, looks for a picture and then for a failure
 * record, and only when both are absent calls make, which reads the file, scales it, stores the
 * result and returns it. The semaphore making_ is shared by all calls and limits the making alone,
 * so cache hits don't wait for it.
 */
#include "platform/thumbnails/desktop_thumbnailer.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "platform/codec/png_text.hpp"
#include "platform/codec/thumbnail_picture.hpp"
#include "platform/thumbnails/cache_names.hpp"

namespace gbx::platform {
namespace {

constexpr std::string_view kPngType = "image/png";

struct Lookup {
  std::optional<std::string> png;
  bool failedBefore = false;
};

}  // namespace

DesktopThumbnailer::DesktopThumbnailer(core::EventLoop& loop, core::WorkerPool& pool,
                                       const VipsRuntime& runtime, FileAccess& files,
                                       DesktopThumbnailCache cache, std::string software)
    : loop_(loop),
      pool_(pool),
      runtime_(runtime),
      files_(files),
      cache_(std::move(cache)),
      software_(std::move(software)),
      making_(loop, kMadeAtOnce) {}

core::Task<std::expected<Thumbnail, std::string>> DesktopThumbnailer::thumbnail(std::string path,
                                                                                ThumbnailBox box) {
  const int minSide = std::max(box.width, box.height);
  auto uri = fileUriOf(path);
  if (!uri) {
    co_return std::unexpected(uri.error());
  }
  // The file must be one this program may read, and readable, before the cache
  // tells anything about it.
  auto stamp = co_await files_.stampOf(path);
  if (!stamp) {
    co_return std::unexpected(stamp.error());
  }
  const CacheKey key{*uri, *stamp};
  // The worker uses key by reference; it lives in this coroutine's frame, which stays suspended
  // until the result is back. The failure record is read only when no picture was found, so a
  // valid picture from another program outweighs an earlier failure here.
  auto look = [this, &key, minSide] {
    Lookup found{cache_.find(key, minSide), false};
    found.failedBefore = !found.png && cache_.failedBefore(key);
    return found;
  };
  Lookup found = co_await core::runOnWorker(pool_, loop_, std::move(look));
  if (found.png) {
    co_return Thumbnail{{std::move(*found.png), std::string(kPngType)}, true};
  }
  if (found.failedBefore) {
    co_return std::unexpected("The image could not be decoded: it failed before and has not changed since");
  }
  co_return co_await make(std::move(path), std::move(*uri), DesktopThumbnailCache::folderFor(minSide));
}

core::Task<std::expected<Thumbnail, std::string>> DesktopThumbnailer::make(std::string path, std::string uri,
                                                                           const ThumbnailFolder& folder) {
  // Taken before the file is read and held until this coroutine ends, so the permit bounds the
  // file bytes in memory as well as the decoding.
  const auto permit = co_await making_.acquire();
  auto read = co_await files_.readStamped(path);
  if (!read) {
    co_return std::unexpected(read.error());
  }
  // The stamp of the bytes read, taken before reading: a file that changed while
  // it was read gets a picture that its next stamp no longer matches.
  const CacheKey key{std::move(uri), read->stamp};
  auto work = [this, &read, &key, &folder]() -> std::expected<Thumbnail, std::string> {
    const PictureWork::Running job = runtime_.pictureJob();
    auto picture = makeThumbnailPicture(read->bytes, folder.side);
    // Assigning a new string gives up the buffer, which clear() would usually keep, before the PNG
    // is encoded.
    read->bytes = std::string();  // the file is no longer needed
    if (!picture) {
      // Only the cache's own bookkeeping: the picture is missing either way.
      (void)cache_.recordFailure(key);
      return std::unexpected(std::move(picture.error()));
    }
    // Built from the stamp of the bytes read, not the one thumbnail looked up with; find needs
    // these keys to accept the picture later. The width and height added below are the original's,
    // not the thumbnail's.
    std::vector<PngText> texts = DesktopThumbnailCache::keysFor(key);
    texts.push_back({"Thumb::Mimetype", picture->mimeType});
    texts.push_back({"Thumb::Image::Width", std::to_string(picture->original.width)});
    texts.push_back({"Thumb::Image::Height", std::to_string(picture->original.height)});
    texts.push_back({"Software", software_});
    auto png = encodeRgbaPng(picture->pixels, texts);
    if (!png) {
      // A failed encoding leaves no failure record, so the next request tries again.
      return std::unexpected(std::move(png.error()));
    }
    // A failed store isn't an error for the caller: the picture is still returned, with cached
    // false. The store must come before png is moved into the result.
    const bool cached = cache_.store(key, folder, *png).has_value();
    return Thumbnail{{std::move(*png), std::string(kPngType)}, cached};
  };
  co_return co_await core::runOnWorker(pool_, loop_, std::move(work));
}

}  // namespace gbx::platform
