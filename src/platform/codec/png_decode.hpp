#pragma once
// PNG pixels through libspng, which inflates and unfilters faster than the
// libpng reader inside libvips. The picture is the one libvips' PNG loader
// gives, value for value: palettes and grey below 8 bits expanded to 8 bits, a
// tRNS chunk made an alpha band, 16-bit samples kept (in host order), no gamma
// applied, Adam7 interlacing undone, and the metadata of libvips' own header
// read (ICC profile, EXIF and its orientation, text, resolution). Safe to call
// from any thread.
#include <optional>
#include <string>
#include <vips/vips8>

namespace gbx::platform {

// The whole picture held in memory, decoded from bytes whose header libvips
// has read as header (a lazily loaded PNG image, no pixels read yet). nullopt
// when libspng cannot decode them, or would not give the layout libvips gives:
// the caller then lets libvips decode them, so that a file libvips accepts is
// never refused because of this path.
[[nodiscard]] std::optional<vips::VImage> decodePngPixels(const std::string& bytes,
                                                          const vips::VImage& header);

// Copies every metadata field of from (not width, height, format and the other
// header fields) onto to.
void copyMetadata(const vips::VImage& from, vips::VImage& to);

}  // namespace gbx::platform
