#pragma once
// The image codec facility: decodes a picture, brings it upright, scales it down
// to fit a longest side and encodes it as WebP or JPEG within a byte budget.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/task.hpp"

namespace gbx::platform {

inline constexpr std::string_view kNotAnImageError = "The file given is not an image";

// An encoded picture as read from disk: its bytes and its MIME type ("" when unknown).
struct ImageSource {
  std::string bytes;
  std::string type;
};

struct CompressOptions {
  double maxSizeMB = 3;         // answers above this many MiB are encoded again, smaller
  int maxWidthOrHeight = 0;     // longest side allowed; 0 or less leaves the size alone
  double initialQuality = 1.0;  // encoder quality on the scale 0 to 1
  std::string fileType;         // "image/webp" or "image/jpeg"; any other type is answered as PNG
  bool preserveExif = false;    // keep the source's metadata in the answer
  bool useWebWorker = true;     // work always runs on the worker pool, never on the loop
};

// An encoded picture and its MIME type ("" when the encoder did not name one).
struct EncodedImage {
  std::string bytes;
  std::string type;
};

using CompressResult = std::expected<EncodedImage, std::string>;

// True for MIME types that name an image ("image" followed by anything).
[[nodiscard]] bool isImageType(std::string_view mimeType);

class ImageCodec {
 public:
  virtual ~ImageCodec() = default;

  // Decodes, orients, scales and encodes the source once. Fails with
  // kNotAnImageError for a non-image type, or with the codec's text.
  virtual core::Task<CompressResult> compress(ImageSource source, CompressOptions options) = 0;

  // The answers that one compress() call per option set would give, in the same
  // order. This form runs them one after another; a codec that can share the
  // decoding and run the encodes side by side overrides it.
  virtual core::Task<std::vector<CompressResult>> compressEach(ImageSource source,
                                                               std::vector<CompressOptions> options);
};

}  // namespace gbx::platform
