#pragma once
// An owned libspng context, freed when the owner goes away.
#include <spng.h>

#include <memory>

namespace gbx::platform {

struct SpngContextFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using SpngContext = std::unique_ptr<spng_ctx, SpngContextFree>;

// A decoding context over bytes, which must outlive it. Checksums are not
// verified, as libvips' own PNG loader does not verify them either: a picture
// it shows is not refused here. Null when libspng has no memory.
[[nodiscard]] inline SpngContext spngDecoderOver(const void* bytes, std::size_t size) {
  SpngContext ctx(spng_ctx_new(0));
  if (!ctx || spng_set_crc_action(ctx.get(), SPNG_CRC_USE, SPNG_CRC_USE) != 0 ||
      spng_set_png_buffer(ctx.get(), bytes, size) != 0) {
    return nullptr;
  }
  return ctx;
}

}  // namespace gbx::platform
