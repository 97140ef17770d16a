#pragma once
// Memory images for whole pictures, on transparent huge pages where the kernel
// offers them. Filling a fresh 44 MB buffer (a 5K screenshot) costs about
// 11,000 page faults in small pages and about 22 in 2 MiB ones; in a virtual
// machine those faults took as long as decoding the PNG itself.
#include <new>
#include <optional>
#include <vips/vips8>

namespace gbx::platform {

// A new memory image with this layout and no pixels written yet, on a buffer
// of its own that is unmapped when the image closes. Its pixels must be
// written before anything reads them. Throws vips::VError when no memory can be
// mapped.
[[nodiscard]] vips::VImage newPictureInMemory(int width, int height, int bands, VipsBandFormat format,
                                              VipsInterpretation interpretation, double xres, double yres);

// The picture computed into a new memory image of its own layout and
// metadata: the same pixels and header as picture.copy_memory() gives. Throws
// vips::VError when libvips fails or no memory can be mapped.
[[nodiscard]] vips::VImage computedInMemory(const vips::VImage& picture);

// What make gives, or nothing when libvips fails (its error cleared) or memory
// runs out: for the PNG paths whose failure leaves the file to libvips' own.
template <typename Make>
std::optional<vips::VImage> pictureOrNothing(Make&& make) {
  try {
    return make();
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  } catch (const vips::VError&) {
    vips_error_clear();
    return std::nullopt;
  }
}

}  // namespace gbx::platform
