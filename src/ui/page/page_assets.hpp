#pragma once
// The page's files, compiled into the program: "index.html", "assets/view.js",
// "assets/styles.css" and the images under "assets/".
#include <span>

#include "core/embedded_file.hpp"

namespace gbx::ui::page {

std::span<const core::EmbeddedFile> embeddedFiles();

}  // namespace gbx::ui::page
