#pragma once
// Draws screenshot-like pictures of a busy app window for the recompression
// benchmark: title bar, file tree, a code editor with coloured syntax, a terminal,
// a preview panel with a photo, a table and a status bar, at a display scale.
#include <vips/vips8>

namespace gbx::bench {

// logicalWidth x logicalHeight points drawn at scale pixels per point.
vips::VImage drawAppWindow(int logicalWidth, int logicalHeight, int scale);

}  // namespace gbx::bench
