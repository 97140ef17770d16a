#pragma once
// The "glimmerbox" URI scheme of the web view: serves the page's compiled-in
// files from memory under glimmerbox://localhost/. Unknown paths answer 404;
// nothing is read from disk.
#include <webkit2/webkit2.h>

#include <span>
#include <string_view>

#include "core/embedded_file.hpp"

namespace gbx::host {

inline constexpr std::string_view kPageScheme = "glimmerbox";
inline constexpr std::string_view kPageUrl = "glimmerbox://localhost/index.html";

// MIME type of a served file, from its extension.
[[nodiscard]] std::string_view mimeTypeForAsset(std::string_view path);

// Registers the scheme on context. files must outlive the context (they are
// compiled into the program).
void registerPageScheme(WebKitWebContext* context, std::span<const core::EmbeddedFile> files);

}  // namespace gbx::host
