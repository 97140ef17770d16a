/*
 * Compares the first bytes with the signatures of four image formats and looks no further, so a
 * match does not show that the rest can be decoded.
 */
#include "dev-service/service/image_type.hpp"

namespace gbx::devservice {

std::optional<ImageType> sniffImageType(std::string_view bytes) {
  using namespace std::string_view_literals;
  if (bytes.starts_with("\x89PNG\r\n\x1a\n"sv)) {
    return ImageType{"image/png", "png"};
  }
  if (bytes.starts_with("\xFF\xD8\xFF"sv)) {
    return ImageType{"image/jpeg", "jpg"};
  }
  // RIFF is a container also used by WAV; the kind stands at offset 8, after a four-byte size.
  if (bytes.size() >= 12 && bytes.starts_with("RIFF"sv) && bytes.substr(8, 4) == "WEBP"sv) {
    return ImageType{"image/webp", "webp"};
  }
  if (bytes.starts_with("GIF87a"sv) || bytes.starts_with("GIF89a"sv)) {
    return ImageType{"image/gif", "gif"};
  }
  return std::nullopt;
}

}  // namespace gbx::devservice
