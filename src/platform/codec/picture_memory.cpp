/*
 * Places whole pictures in anonymous mappings that libvips uses as pixel memory.
 * newPictureInMemory maps a buffer, wraps an image around it and hands the buffer's ownership to
 * that image, whose closing unmaps it. computedInMemory creates such an image with the layout of
 * an existing picture, then has libvips compute the pixels into it.
 */
#include "platform/codec/picture_memory.hpp"

#include <sys/mman.h>

#include <memory>
#include <string>

namespace gbx::platform {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20U;

// An anonymous mapping with a huge-page-aligned start inside it.
class PictureBuffer {
 public:
  // The extra huge page leaves room to move the start up to a 2 MiB boundary: 5 MiB rounds up to 6
  // and maps 8. munmap needs mapped_ and the full length_, not the aligned data_.
  explicit PictureBuffer(std::size_t bytes) : length_(roundedUp(bytes) + kHugePage) {
    mapped_ = ::mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped_ == MAP_FAILED) {
      throw vips::VError("no memory for a picture of " + std::to_string(bytes) + " bytes");
    }
    void* start = mapped_;
    std::size_t space = length_;
    data_ = static_cast<unsigned char*>(std::align(kHugePage, roundedUp(bytes), start, space));
    // Only advice: without huge pages the buffer works the same, in small pages.
    (void)::madvise(data_, roundedUp(bytes), MADV_HUGEPAGE);
  }
  ~PictureBuffer() { ::munmap(mapped_, length_); }
  PictureBuffer(const PictureBuffer&) = delete;
  PictureBuffer& operator=(const PictureBuffer&) = delete;

  [[nodiscard]] unsigned char* data() const { return data_; }

 private:
  static std::size_t roundedUp(std::size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }

  std::size_t length_;
  void* mapped_ = nullptr;
  unsigned char* data_ = nullptr;
};

void releaseBuffer(VipsImage* /*image*/, gpointer buffer) {
  std::unique_ptr<PictureBuffer>(static_cast<PictureBuffer*>(buffer));
}

}  // namespace

vips::VImage newPictureInMemory(int width, int height, int bands, VipsBandFormat format,
                                VipsInterpretation interpretation, double xres, double yres) {
  const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                            static_cast<std::size_t>(bands) * vips_format_sizeof_unsafe(format);
  auto buffer = std::make_unique<PictureBuffer>(bytes);
  // libvips does not copy this memory, so the buffer must live as long as the image.
  VipsImage* image = vips_image_new_from_memory(buffer->data(), bytes, width, height, bands, format);
  if (image == nullptr) {
    throw vips::VError();
  }
  vips_image_init_fields(image, width, height, bands, format, VIPS_CODING_NONE, interpretation, xres, yres);
  // Ownership passes to the image only here. On the throw above, the unique_ptr still owns the
  // buffer and unmaps it.
  g_signal_connect(image, "postclose", G_CALLBACK(releaseBuffer), buffer.release());
  return vips::VImage(image);
}

vips::VImage computedInMemory(const vips::VImage& picture) {
  vips::VImage target =
      newPictureInMemory(picture.width(), picture.height(), picture.bands(), picture.format(),
                         picture.interpretation(), picture.xres(), picture.yres());
  // Writing copies the header and metadata of picture onto target, as copy_memory does.
  if (vips_image_write(picture.get_image(), target.get_image()) != 0) {
    throw vips::VError();
  }
  return target;
}

}  // namespace gbx::platform
