#include "platform/codec/thumbnail_picture.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/codec/picture_memory.hpp"
#include "platform/codec/png_shrink.hpp"
#include "platform/codec/vips_decode.hpp"
#include "platform/codec/vips_picture.hpp"

namespace gbx::platform {
namespace {

using vips::VImage;

std::string mimeTypeOf(std::string_view loader) {
  struct Entry {
    std::string_view loader;
    std::string_view mimeType;
  };
  constexpr std::array<Entry, 4> kTypes = {{{"VipsForeignLoadPngBuffer", "image/png"},
                                            {"VipsForeignLoadJpegBuffer", "image/jpeg"},
                                            {"VipsForeignLoadWebpBuffer", "image/webp"},
                                            {"VipsForeignLoadNsgifBuffer", "image/gif"}}};
  const auto* found = std::ranges::find(kTypes, loader, &Entry::loader);
  return found == kTypes.end() ? std::string() : std::string(found->mimeType);
}

PixelSize uprightSize(const VImage& header) {
  // Orientations 5 to 8 turn the picture by a quarter.
  return orientationOf(header) >= 5 ? PixelSize{header.height(), header.width()}
                                    : PixelSize{header.width(), header.height()};
}

VImage withAlpha(const VImage& image) {
  return image.bands() == 4 ? image : image.bandjoin_const({255});
}

// A PNG shrunk by whole blocks while it is decoded, to about twice the final
// size, so that the last Lanczos step still has pixels to smooth with.
std::optional<VImage> shrunkPng(const std::string& bytes, const VImage& header, PixelSize fitted) {
  const int blocks = std::max(header.width(), header.height()) / std::max(fitted.width, fitted.height) / 2;
  const std::optional<VImage> shrunk =
      shrinkPngWhileDecoding(bytes, header, std::clamp(blocks, 1, kMaxShrinkFactor));
  if (!shrunk) {
    return std::nullopt;
  }
  VImage upright = turnedUpright(inSrgb8(*shrunk), orientationOf(*shrunk));
  // An alpha band that is opaque everywhere costs the scaling its fast path.
  if (upright.bands() == 4 && upright.extract_band(3).min() >= 255) {
    upright = upright.extract_band(0, VImage::option()->set("n", 3));
  }
  return withAlpha(scaleTo(upright, fitted));
}

VImage shrunkOnLoad(const std::string& bytes, int side) {
  // The blob borrows the bytes, which outlive it.
  const BlobPtr blob(vips_blob_new(nullptr, bytes.data(), bytes.size()));
  // Shrink-on-load where the format allows it; EXIF orientation applied. A
  // truncated file fails.
  const VImage small = VImage::thumbnail_buffer(blob.get(), side,
                                                VImage::option()
                                                    ->set("height", side)
                                                    ->set("size", VIPS_SIZE_DOWN)
                                                    ->set("option_string", "fail_on=truncated"));
  return withAlpha(inSrgb8(small));
}

}  // namespace

std::expected<ThumbnailPicture, std::string> makeThumbnailPicture(const std::string& bytes, int side) {
  const auto loader = acceptedLoader(bytes);
  if (!loader) {
    return std::unexpected(loader.error());
  }
  try {
    const VImage header = openHeader(bytes);
    ThumbnailPicture picture{VImage(), uprightSize(header), mimeTypeOf(*loader)};
    std::optional<VImage> small;
    if (*loader == kPngLoader) {
      small = shrunkPng(bytes, header, fitWithin(picture.original, side));
    }
    picture.pixels = computedInMemory(small ? *small : shrunkOnLoad(bytes, side));
    return picture;
  } catch (const vips::VError& e) {
    return std::unexpected(vipsFailure("The image could not be decoded", e));
  }
}

}  // namespace gbx::platform
