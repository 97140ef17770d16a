#pragma once
// Small pictures of screenshots for the review queue: decoded with shrink-on-load
// where the format allows, brought upright, cut to the box from its centre and
// encoded as JPEG. Work runs off the main loop.
#include <expected>
#include <string>

#include "core/task.hpp"
#include "platform/codec/image_codec.hpp"

namespace gbx::platform {

struct ThumbnailBox {
  int width;
  int height;
};

class Thumbnailer {
 public:
  virtual ~Thumbnailer() = default;
  // Fails with the codec's text for a file that is not an accepted image or
  // cannot be decoded whole.
  virtual core::Task<std::expected<EncodedImage, std::string>> thumbnail(std::string bytes,
                                                                         ThumbnailBox box) = 0;
};

}  // namespace gbx::platform
