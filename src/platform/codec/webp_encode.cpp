/*
 * Feeds 8-bit pixels from libvips to libwebp and returns the finished file as a string. Settings
 * are checked before any pixels are handled, then the picture is imported, encoded into a growing
 * memory buffer and copied out. Two small owners free libwebp's memory on every way out, and
 * failures are thrown as libvips errors so callers need one catch.
 */
#include "platform/codec/webp_encode.hpp"

#include <webp/encode.h>

namespace gbx::platform {
namespace {

// Frees the pixel planes that the import allocates, also when a later step throws.
struct Picture {
  WebPPicture pic{};
  Picture() {
    if (WebPPictureInit(&pic) == 0) {
      throw vips::VError("webp: library version mismatch");
    }
  }
  ~Picture() { WebPPictureFree(&pic); }
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;
};

struct MemoryWriter {
  WebPMemoryWriter writer{};
  MemoryWriter() { WebPMemoryWriterInit(&writer); }
  ~MemoryWriter() { WebPMemoryWriterClear(&writer); }
  MemoryWriter(const MemoryWriter&) = delete;
  MemoryWriter& operator=(const MemoryWriter&) = delete;
};

}  // namespace

std::string encodeWebp(const vips::VImage& picture, int quality, int method) {
  // The importers below read three or four bytes per pixel, so another layout would be misread.
  if (picture.format() != VIPS_FORMAT_UCHAR || (picture.bands() != 3 && picture.bands() != 4)) {
    throw vips::VError("webp: the picture is not 8-bit RGB or RGBA");
  }
  WebPConfig config;
  if (WebPConfigPreset(&config, WEBP_PRESET_DEFAULT, static_cast<float>(quality)) == 0) {
    throw vips::VError("webp: library version mismatch");
  }
  // Set after the preset, which fills in the whole configuration and would overwrite it;
  // validation then sees the final values.
  config.method = method;
  if (WebPValidateConfig(&config) == 0) {
    throw vips::VError("webp: invalid settings");
  }

  const vips::VImage pixels = picture.copy_memory();  // no copy when already in memory
  const auto* data = static_cast<const uint8_t*>(vips_image_get_data(pixels.get_image()));
  // Bytes per row: a 100-pixel row takes 300 in RGB and 400 in RGBA.
  const int stride = static_cast<int>(VIPS_IMAGE_SIZEOF_LINE(pixels.get_image()));

  Picture pic;
  MemoryWriter out;
  // The import allocates from these dimensions, so they must be set before it.
  pic.pic.width = pixels.width();
  pic.pic.height = pixels.height();
  pic.pic.writer = WebPMemoryWrite;
  pic.pic.custom_ptr = &out.writer;
  const int imported = pixels.bands() == 4 ? WebPPictureImportRGBA(&pic.pic, data, stride)
                                           : WebPPictureImportRGB(&pic.pic, data, stride);
  if (imported == 0) {
    throw vips::VError("webp: out of memory");
  }
  if (WebPEncode(&config, &pic.pic) == 0) {
    throw vips::VError("webp: encoding failed (error " +
                       std::to_string(static_cast<int>(pic.pic.error_code)) + ")");
  }
  // Copied by length, as the data may contain zero bytes, before out frees its buffer.
  return {reinterpret_cast<const char*>(out.writer.mem), out.writer.size};
}

}  // namespace gbx::platform
