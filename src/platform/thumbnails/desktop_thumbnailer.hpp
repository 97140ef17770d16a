#pragma once
// Thumbnails from the desktop's thumbnail cache: a valid picture there (made by
// a file manager, a screenshot tool or an earlier run) is used as it is;
// otherwise one is made from the file and stored there for the next reader. A
// file whose picture could not be made is not decoded again until it changes.
// The file is read only through the file facility, whose scope applies; the
// cache itself is the program's own output. Cache reads and writes and the
// picture work run on the worker pool; at most two pictures are made at a
// time, so that a long queue never holds many whole screenshots in memory.
#include "core/async_semaphore.hpp"
#include "core/event_loop.hpp"
#include "core/worker_pool.hpp"
#include "platform/codec/vips_runtime.hpp"
#include "platform/files/file_access.hpp"
#include "platform/thumbnails/desktop_thumbnail_cache.hpp"
#include "platform/thumbnails/thumbnailer.hpp"

namespace gbx::platform {

class DesktopThumbnailer final : public Thumbnailer {
 public:
  static constexpr std::size_t kMadeAtOnce = 2;

  // software names the program in the pictures it writes. The runtime proves
  // libvips is started; it, files and the pool must outlive the thumbnailer.
  DesktopThumbnailer(core::EventLoop& loop, core::WorkerPool& pool, const VipsRuntime& runtime,
                     FileAccess& files, DesktopThumbnailCache cache, std::string software);

  // The picture fits the smallest cache folder that covers the box: x-large
  // (512 pixels) for the queue's 336 x 236.
  core::Task<std::expected<Thumbnail, std::string>> thumbnail(std::string path, ThumbnailBox box) override;

 private:
  core::Task<std::expected<Thumbnail, std::string>> make(std::string path, std::string uri,
                                                         const ThumbnailFolder& folder);

  core::EventLoop& loop_;
  core::WorkerPool& pool_;
  const VipsRuntime& runtime_;
  FileAccess& files_;
  DesktopThumbnailCache cache_;
  std::string software_;
  core::AsyncSemaphore making_;
};

}  // namespace gbx::platform
