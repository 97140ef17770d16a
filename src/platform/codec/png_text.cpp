/*
 * Writes 8-bit RGBA pictures as PNGs with text entries, and reads a PNG's size and text entries
 * back without asking for its pixels. Encoding checks the layout and the keys, then runs libspng's
 * setup steps in order, with the first error skipping the rest. Encoding failures that libspng
 * reports come back as text, while reading answers nullopt.
 */
#include "platform/codec/png_text.hpp"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/codec/spng_context.hpp"

namespace gbx::platform {
namespace {

// zlib level 3 with the Paeth filter: on screenshot thumbnails about 1 % larger
// than libpng's default (level 6, every filter tried) in a third of the time.
constexpr int kCompressionLevel = 3;

struct MallocFree {
  void operator()(void* p) const { std::free(p); }
};

std::unexpected<std::string> pngFailure(int error) {
  return std::unexpected(std::string("The thumbnail could not be encoded: ") + spng_strerror(error));
}

}  // namespace

std::expected<std::string, std::string> encodeRgbaPng(const vips::VImage& rgba,
                                                      const std::vector<PngText>& texts) {
  if (rgba.bands() != 4 || rgba.format() != VIPS_FORMAT_UCHAR) {
    return std::unexpected("The thumbnail could not be encoded: not 8-bit RGBA");
  }
  // libspng needs all pixels in one block of memory, so a picture not computed yet is computed
  // here. A libvips failure leaves as a vips::VError, not as an unexpected value.
  const vips::VImage pixels = rgba.copy_memory();
  SpngContext ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!ctx) {
    return pngFailure(SPNG_EMEM);
  }
  spng_ihdr ihdr{};
  ihdr.width = static_cast<std::uint32_t>(pixels.width());
  ihdr.height = static_cast<std::uint32_t>(pixels.height());
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  // The entries start zeroed, so a copied key is always followed by a zero byte. That is why a key
  // must be shorter than the keyword array: 79 bytes at most in its 80.
  std::vector<spng_text> entries(texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const PngText& text = texts[i];
    if (text.key.empty() || text.key.size() >= sizeof(entries[i].keyword)) {
      return std::unexpected("The thumbnail could not be encoded: bad text key " + text.key);
    }
    std::memcpy(entries[i].keyword, text.key.data(), text.key.size());
    entries[i].type = SPNG_TEXT;
    entries[i].length = text.value.size();
    // libspng copies the text; it never writes through this pointer.
    entries[i].text = const_cast<char*>(text.value.data());  // NOLINT(cppcoreguidelines-pro-type-const-cast)
  }
  int error = spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  if (error == 0) {
    error = spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, kCompressionLevel);
  }
  if (error == 0) {
    error = spng_set_option(ctx.get(), SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_PAETH);
  }
  if (error == 0) {
    error = spng_set_ihdr(ctx.get(), &ihdr);
  }
  if (error == 0 && !entries.empty()) {
    error = spng_set_text(ctx.get(), entries.data(), static_cast<std::uint32_t>(entries.size()));
  }
  if (error == 0) {
    // SPNG_FMT_PNG means the pixels are laid out as ihdr says, which the band and format check at
    // the top guarantees. Finalizing writes the end of the file, without which the buffer would be
    // incomplete.
    error =
        spng_encode_image(ctx.get(), VIPS_IMAGE_ADDR(pixels.get_image(), 0, 0),
                          VIPS_IMAGE_SIZEOF_IMAGE(pixels.get_image()), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  }
  if (error != 0) {
    return pngFailure(error);
  }
  std::size_t length = 0;
  // The buffer passes to the caller and comes from malloc, hence the deleter that calls free.
  const std::unique_ptr<void, MallocFree> png(spng_get_png_buffer(ctx.get(), &length, &error));
  if (!png) {
    return pngFailure(error);
  }
  return std::string(static_cast<const char*>(png.get()), length);
}

std::optional<PngSummary> readPngSummary(std::string_view bytes) {
  const SpngContext ctx = spngDecoderOver(bytes.data(), bytes.size());
  spng_ihdr ihdr{};
  if (!ctx || spng_get_ihdr(ctx.get(), &ihdr) != 0) {
    return std::nullopt;
  }
  PngSummary summary{{static_cast<int>(ihdr.width), static_cast<int>(ihdr.height)}, {}};
  std::uint32_t count = 0;
  // A null array asks only for the number of entries. Failure here still returns the size, whereas
  // failure to fetch the counted entries gives nullopt.
  if (spng_get_text(ctx.get(), nullptr, &count) != 0) {
    return summary;  // no text entries
  }
  std::vector<spng_text> entries(count);
  if (spng_get_text(ctx.get(), entries.data(), &count) != 0) {
    return std::nullopt;
  }
  for (const spng_text& entry : entries) {
    // try_emplace keeps the first entry when a keyword occurs twice. The text belongs to ctx, so
    // it is copied before ctx is destroyed.
    summary.texts.try_emplace(std::string(entry.keyword, strnlen(entry.keyword, sizeof(entry.keyword))),
                              entry.text == nullptr ? std::string() : std::string(entry.text, entry.length));
  }
  return summary;
}

}  // namespace gbx::platform
