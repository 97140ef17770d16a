#pragma once
// What kind of image a file's first bytes show, whatever its name or declared
// type says: the gallery serves an upload only as the image it really is.
#include <optional>
#include <string>
#include <string_view>

namespace gbx::devservice {

struct ImageType {
  std::string mime;       // "image/png"
  std::string extension;  // "png"
};

// PNG, JPEG, WebP or GIF; nullopt for anything else.
[[nodiscard]] std::optional<ImageType> sniffImageType(std::string_view bytes);

}  // namespace gbx::devservice
