#pragma once
// Metadata that travels with a decoded picture in libvips: EXIF, XMP, IPTC, ICC
// and comments, which an upload leaves behind.
#include <vips/vips8>

namespace gbx::platform {

// The same pixels under a header of its own without that metadata; the picture
// itself when it has none.
[[nodiscard]] vips::VImage withoutMetadata(const vips::VImage& image);

// Takes that metadata off the image itself: for a picture nothing else holds.
void removeMetadata(vips::VImage& image);

}  // namespace gbx::platform
