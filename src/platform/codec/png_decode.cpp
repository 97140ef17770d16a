/*
 * Decodes a PNG with libspng into a memory image laid out as libvips' header describes. The header
 * chunk and any tRNS chunk choose the output format, the resulting size is checked against the
 * libvips header, and only then is the buffer mapped and filled. Metadata is copied last, from the
 * libvips header, since libspng is asked for pixels alone.
 */
#include "platform/codec/png_decode.hpp"

#include <algorithm>
#include <array>
#include <new>
#include <string_view>

#include "platform/codec/picture_memory.hpp"
#include "platform/codec/spng_context.hpp"

namespace gbx::platform {
namespace {

struct Request {
  int format;  // spng_format
  int flags;   // spng_decode_flags
};

// The libspng output that matches libvips' PNG loader for this kind of PNG.
Request requestFor(const spng_ihdr& ihdr, bool hasTransparency) {
  // Without this flag libspng would ignore the tRNS chunk and fill the added alpha band as opaque.
  const int trns = hasTransparency ? SPNG_DECODE_TRNS : 0;
  switch (ihdr.color_type) {
    case SPNG_COLOR_TYPE_INDEXED:
      return {hasTransparency ? SPNG_FMT_RGBA8 : SPNG_FMT_RGB8, trns};
    case SPNG_COLOR_TYPE_GRAYSCALE:
      if (hasTransparency) {
        return {ihdr.bit_depth == 16 ? SPNG_FMT_GA16 : SPNG_FMT_GA8, trns};
      }
      // Grey below 8 bits is packed several samples to a byte in the PNG's own format, so G8 is
      // asked for to get one byte each.
      return {ihdr.bit_depth < 8 ? SPNG_FMT_G8 : SPNG_FMT_PNG, 0};
    case SPNG_COLOR_TYPE_TRUECOLOR:
      if (hasTransparency) {
        return {ihdr.bit_depth == 16 ? SPNG_FMT_RGBA16 : SPNG_FMT_RGBA8, trns};
      }
      return {SPNG_FMT_PNG, 0};
    default:  // grey or colour with alpha: as stored
      return {SPNG_FMT_PNG, 0};
  }
}

bool isHeaderField(std::string_view name) {
  constexpr std::array<std::string_view, 11> kHeaderFields = {
      "width",   "height",  "bands", "format", "coding",  "interpretation",
      "xoffset", "yoffset", "xres",  "yres",   "filename"};
  return std::ranges::find(kHeaderFields, name) != kHeaderFields.end();
}

}  // namespace

void copyMetadata(const vips::VImage& from, vips::VImage& to) {
  gchar** fields = vips_image_get_fields(from.get_image());
  for (gchar** field = fields; *field != nullptr; ++field) {
    // The target keeps its own layout: a shrunk picture has another width and height than the
    // header it takes metadata from.
    if (isHeaderField(*field)) {
      continue;
    }
    GValue value = G_VALUE_INIT;
    if (vips_image_get(from.get_image(), *field, &value) == 0) {
      vips_image_set(to.get_image(), *field, &value);
      // vips_image_get fills value with a copy, which must be released for each field; on failure
      // there is nothing to release.
      g_value_unset(&value);
    }
  }
  g_strfreev(fields);
}

std::optional<vips::VImage> decodePngPixels(const std::string& bytes, const vips::VImage& header) {
  const SpngContext ctx = spngDecoderOver(bytes.data(), bytes.size());
  spng_ihdr ihdr{};
  if (!ctx || spng_get_ihdr(ctx.get(), &ihdr) != 0) {
    return std::nullopt;
  }
  spng_trns trns{};
  const bool hasTransparency = spng_get_trns(ctx.get(), &trns) == 0;
  const Request request = requestFor(ihdr, hasTransparency);

  // Only the layout libvips announced in its header is acceptable.
  std::size_t size = 0;
  // The size check catches a band or depth mismatch: a 100 x 50 palette PNG with tRNS decodes to
  // 20,000 bytes, while a three-band 8-bit header allows 15,000. Passing it also means the decode
  // below fits the mapped buffer exactly.
  if (spng_decoded_image_size(ctx.get(), request.format, &size) != 0 ||
      static_cast<int>(ihdr.width) != header.width() || static_cast<int>(ihdr.height) != header.height() ||
      size != VIPS_IMAGE_SIZEOF_IMAGE(header.get_image())) {
    return std::nullopt;
  }
  return pictureOrNothing([&]() -> std::optional<vips::VImage> {
    vips::VImage pixels = newPictureInMemory(header.width(), header.height(), header.bands(), header.format(),
                                             header.interpretation(), header.xres(), header.yres());
    if (spng_decode_image(ctx.get(), VIPS_IMAGE_ADDR(pixels.get_image(), 0, 0), size, request.format,
                          request.flags) != 0) {
      return std::nullopt;
    }
    copyMetadata(header, pixels);
    return pixels;
  });
}

}  // namespace gbx::platform
