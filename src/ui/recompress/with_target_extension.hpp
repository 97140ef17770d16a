#pragma once
// Names an encoded rendition after its source: the source's name with its last
// extension replaced by ".webp" or ".jpg", typed by the encoder's own type, or by
// the type asked for when the encoder named none.
#include <string>
#include <string_view>

#include "platform/codec/image_codec.hpp"
#include "ui/recompress/file_object.hpp"

namespace gbx::ui {

[[nodiscard]] FileObject withTargetExtension(platform::EncodedImage encoded, std::string_view sourceName,
                                             std::string_view requestedType);

}  // namespace gbx::ui
