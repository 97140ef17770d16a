#pragma once
// The "glimmerbox" URI scheme of the web view: serves the page's compiled-in
// files from memory under glimmerbox://localhost/, and the pictures the page's
// controller hands out under /thumb/ and /preview/. Unknown paths answer 404;
// the scheme itself reads nothing from disk and never takes a path from a URL.
#include <webkit2/webkit2.h>

#include <span>
#include <string_view>

#include "core/embedded_file.hpp"
#include "ui/controller/view/page_images.hpp"

namespace gbx::host {

inline constexpr std::string_view kPageScheme = "glimmerbox";
inline constexpr std::string_view kPageUrl = "glimmerbox://localhost/index.html";

// MIME type of a served file, from its extension.
[[nodiscard]] std::string_view mimeTypeForAsset(std::string_view path);

// Registers the scheme on context. files must outlive the context (they are
// compiled into the program); so must images, which may be null.
void registerPageScheme(WebKitWebContext* context, std::span<const core::EmbeddedFile> files,
                        ui::PageImages* images = nullptr);

}  // namespace gbx::host
