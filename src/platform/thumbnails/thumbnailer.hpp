#pragma once
// Small pictures of screenshots for the review queue, found in or added to the
// desktop's thumbnail cache. Work runs off the main loop.
#include <expected>
#include <string>

#include "core/task.hpp"
#include "platform/codec/image_codec.hpp"

namespace gbx::platform {

// What the page shows of a picture, in pixels.
struct ThumbnailBox {
  int width;
  int height;
};

struct Thumbnail {
  EncodedImage image;
  // The same picture lies in the desktop's cache, where the next ask finds it
  // cheaply; otherwise only this copy exists.
  bool cached = false;
};

class Thumbnailer {
 public:
  virtual ~Thumbnailer() = default;
  // A picture of the file that covers box (or the whole picture when it is
  // smaller). Fails with the file facility's text when the file cannot be read,
  // or with the codec's when it cannot be decoded.
  virtual core::Task<std::expected<Thumbnail, std::string>> thumbnail(std::string path, ThumbnailBox box) = 0;
};

}  // namespace gbx::platform
