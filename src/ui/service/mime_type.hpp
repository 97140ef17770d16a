#pragma once
// The MIME type an upload gets from its file name's extension.
#include <string>
#include <string_view>

namespace gbx::ui {

// ".png" gives "image/png", ".jpeg" and ".jpg" "image/jpeg", ".webp" "image/webp",
// compared without regard to case; anything else "application/octet-stream".
[[nodiscard]] std::string mimeTypeForFileName(std::string_view name);

}  // namespace gbx::ui
