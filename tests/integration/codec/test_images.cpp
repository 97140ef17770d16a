/*
 * Builds synthetic pictures with libvips and turns them into encoded files and back. The
 * generators start the library through vipsRuntime() before their first operation, but the
 * encoding, decoding and pixel helpers do not, so libvips must be running before those are called.
 * Operations are lazy, and copy_memory() is what renders a picture into a buffer of its own.
 */
#include "integration/codec/test_images.hpp"

namespace gbx::test {

using vips::VImage;

platform::VipsRuntime& vipsRuntime() {
  static platform::VipsRuntime runtime("codec_tests");
  return runtime;
}

// The number of values sets the number of bands: {200, 30, 30, 0} gives RGB plus a fully
// transparent alpha. Each black sample becomes 0 * 1 + colour.
VImage solid(int width, int height, const std::vector<double>& colour) {
  vipsRuntime();
  return VImage::black(width, height, VImage::option()->set("bands", static_cast<int>(colour.size())))
      .linear(std::vector<double>(colour.size(), 1.0), colour)
      .cast(VIPS_FORMAT_UCHAR)
      .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

VImage screenshotLike(int width, int height) {
  // draw_rect paints in place, so the canvas needs its own writable memory first.
  VImage canvas = solid(width, height, {246, 246, 248}).copy_memory();
  canvas.draw_rect({38, 42, 51}, 0, 0, width / 5, height, VImage::option()->set("fill", true));
  canvas.draw_rect({225, 228, 232}, 0, 0, width, height / 12, VImage::option()->set("fill", true));
  const int lineHeight = std::max(8, height / 30);
  for (int y = height / 10; y + lineHeight < height * 2 / 3; y += lineHeight) {
    VImage line =
        VImage::text(("const int value" + std::to_string(y) + " = compute(" + std::to_string(y * 7) +
                      "); // keep it short")
                         .c_str(),
                     VImage::option()->set("font", "DejaVu Sans Mono")->set("height", lineHeight - 2));
    const int left = width / 5 + 10;
    line = line.embed(left, y, width, height);
    // The text is a one-band mask, 0 outside the glyphs, and blending keeps their soft edges.
    canvas = line.ifthenelse(std::vector<double>{30, 90, 160}, canvas, VImage::option()->set("blend", true));
  }
  const int photoTop = height * 2 / 3;
  const int photoWidth = width / 2;
  // At 2000 x 1250 the patch is 1000 x 413 at (666, 833), ending 4 rows above the bottom.
  const int photoHeight = height - photoTop - 4;
  auto channel = [&](double blur) {
    return VImage::gaussnoise(photoWidth, photoHeight, VImage::option()->set("sigma", 40)).gaussblur(blur);
  };
  const VImage photo = VImage::bandjoin({channel(1.5), channel(2), channel(3)}).cast(VIPS_FORMAT_UCHAR);
  return canvas.insert(photo, width / 3, photoTop).cast(VIPS_FORMAT_UCHAR).copy_memory();
}

VImage checkerboard(int width, int height) {
  vipsRuntime();
  const VImage xy = VImage::xyz(width, height);
  // (0, 0) gives 0 and (1, 0) gives 255.
  const VImage grey = ((xy[0] + xy[1]) % 2 * 255).cast(VIPS_FORMAT_UCHAR);
  return VImage::bandjoin({grey, grey, grey})
      .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
      .copy_memory();
}

VImage noise(int width, int height) {
  vipsRuntime();
  auto channel = [&] { return VImage::gaussnoise(width, height, VImage::option()->set("sigma", 80)); };
  return VImage::bandjoin({channel(), channel(), channel()})
      .cast(VIPS_FORMAT_UCHAR)
      .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
      .copy_memory();
}

std::string encodedAs(const VImage& image, const char* suffix) {
  void* buffer = nullptr;
  std::size_t length = 0;
  image.write_to_buffer(suffix, &buffer, &length);
  std::string bytes(static_cast<const char*>(buffer), length);
  // The saver allocates the buffer and the caller owns it, hence the copy and then g_free.
  g_free(buffer);
  return bytes;
}

std::string pngBytes(const VImage& image) {
  return encodedAs(image, ".png");
}

std::string jpegBytes(const VImage& image, int orientation) {
  // Metadata is set on a copy, so the caller's image keeps its own.
  VImage tagged = image.copy();
  if (orientation != 1) {
    tagged.set(VIPS_META_ORIENTATION, orientation);
  }
  return encodedAs(tagged, ".jpg[Q=95]");
}

VImage decoded(const std::string& bytes) {
  // The loader reads from the caller's bytes without copying them, so the pixels are rendered
  // before those bytes can go away. The orientation tag is left unapplied.
  return VImage::new_from_buffer(bytes, "").copy_memory();
}

std::vector<double> pixelAt(const VImage& image, int x, int y) {
  return image.getpoint(x, y);
}

}  // namespace gbx::test
