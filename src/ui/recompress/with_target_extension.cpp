/*
 * Builds the upload's name and type from what the encoder really produced, which may differ from
 * the type asked for.
 */
#include "ui/recompress/with_target_extension.hpp"

namespace gbx::ui {

FileObject withTargetExtension(platform::EncodedImage encoded, std::string_view sourceName,
                               std::string_view requestedType) {
  std::string type = encoded.type.empty() ? std::string(requestedType) : std::move(encoded.type);
  const std::string_view extension = type == "image/webp" ? "webp" : "jpg";
  // A leading dot starts a hidden name, not an extension.
  const std::size_t lastDot = sourceName.rfind('.');
  // "a.b.png" becomes "a.b.webp", "shot" becomes "shot.webp", and ".png" keeps its whole name and
  // becomes ".png.webp".
  const std::string_view base =
      (lastDot == std::string_view::npos || lastDot == 0) ? sourceName : sourceName.substr(0, lastDot);
  return FileObject{std::move(encoded.bytes), std::string(base) + "." + std::string(extension),
                    std::move(type)};
}

}  // namespace gbx::ui
