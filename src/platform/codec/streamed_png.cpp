/*
 * Lets libvips read a picture's rows from other threads while one thread is still decoding them
 * into the same memory. open() checks the header and allocates picture_, decode() fills it from
 * the top down, and growing() gives a lazy image whose fillRegion waits for the rows it needs. The
 * two sides meet in publish() and waitForRows(), which share rowsDone_ and failed_ under the
 * mutex. Readers touch only rows already published, so the pixels need no lock of their own.
 */
#include "platform/codec/streamed_png.hpp"

#include <utility>

#include "platform/codec/picture_memory.hpp"
#include "platform/codec/png_decode.hpp"
#include "platform/codec/spng_context.hpp"
#include "platform/codec/vips_decode.hpp"
#include "platform/codec/vips_metadata.hpp"

namespace gbx::platform {
namespace {

// Rows are handed to readers in batches: often enough that they never wait
// long, seldom enough that the lock costs nothing.
constexpr int kRowsPerBatch = 16;

bool isPlainRgb(const spng_ihdr& ihdr, spng_ctx* ctx) {
  spng_trns trns{};
  // spng_get_trns answers non-zero when the file has no tRNS chunk, so here the error is the
  // wanted answer.
  return ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR && ihdr.bit_depth == 8 &&
         ihdr.interlace_method == SPNG_INTERLACE_NONE && spng_get_trns(ctx, &trns) != 0;
}

void forgetStream(VipsImage* /*image*/, gpointer stream) {
  // Takes back the heap-held shared_ptr that growing() released to the signal and drops it on
  // return.
  std::unique_ptr<std::shared_ptr<StreamedPng>>(static_cast<std::shared_ptr<StreamedPng>*>(stream));
}

}  // namespace

StreamedPng::StreamedPng(Token /*token*/, vips::VImage picture) : picture_(std::move(picture)) {}

std::shared_ptr<StreamedPng> StreamedPng::open(const std::string& bytes, const vips::VImage& header) {
  const SpngContext ctx = spngDecoderOver(bytes.data(), bytes.size());
  spng_ihdr ihdr{};
  // libvips' header must agree with libspng's: decode() writes three-byte pixels straight into an
  // image shaped by that header.
  if (!ctx || spng_get_ihdr(ctx.get(), &ihdr) != 0 || !isPlainRgb(ihdr, ctx.get()) ||
      header.get_typeof(VIPS_META_ICC_NAME) != 0 || orientationOf(header) != 1 || header.bands() != 3 ||
      header.format() != VIPS_FORMAT_UCHAR ||
      vips_image_guess_interpretation(header.get_image()) != VIPS_INTERPRETATION_sRGB) {
    return nullptr;
  }
  try {
    vips::VImage picture = newPictureInMemory(header.width(), header.height(), 3, VIPS_FORMAT_UCHAR,
                                              header.interpretation(), header.xres(), header.yres());
    copyMetadata(header, picture);
    removeMetadata(picture);
    return std::make_shared<StreamedPng>(Token{}, std::move(picture));
  } catch (const vips::VError&) {
    vips_error_clear();
    return nullptr;
  }
}

bool StreamedPng::decode(const std::string& bytes) {
  const SpngContext ctx = spngDecoderOver(bytes.data(), bytes.size());
  const int height = picture_.height();
  const auto rowBytes = static_cast<std::size_t>(VIPS_IMAGE_SIZEOF_LINE(picture_.get_image()));
  // With a null buffer and the progressive flag this only sets the decoder up; the rows come from
  // spng_decode_row below.
  if (!ctx || spng_decode_image(ctx.get(), nullptr, 0, SPNG_FMT_PNG, SPNG_DECODE_PROGRESSIVE) != 0) {
    // Readers may already be waiting, and without this call they would never wake.
    publish(0, true);
    return false;
  }
  for (int y = 0; y < height; ++y) {
    const int status = spng_decode_row(ctx.get(), VIPS_IMAGE_ADDR(picture_.get_image(), 0, y), rowBytes);
    // The last row answers "end of image"; any other answer is a failure.
    if (status != 0 && (status != SPNG_EOI || y + 1 != height)) {
      // Rows 0 to y - 1 are good. If row 40 fails, a reader needing 40 rows still succeeds and one
      // needing 48 fails.
      publish(y, true);
      return false;
    }
    // A picture of 40 rows is published at 16, 32 and 40; the second test covers the short last
    // batch.
    if ((y + 1) % kRowsPerBatch == 0 || y + 1 == height) {
      publish(y + 1, false);
    }
  }
  return true;
}

vips::VImage StreamedPng::growing() {
  VipsImage* image = vips_image_new();
  vips_image_init_fields(image, picture_.width(), picture_.height(), picture_.bands(), picture_.format(),
                         VIPS_CODING_NONE, picture_.interpretation(), picture_.xres(), picture_.yres());
  // The view takes over the reference to image, so a throw below still frees it.
  vips::VImage view(image);
  copyMetadata(picture_, view);
  // The view holds the stream, so that the rows it reads outlive every reader.
  g_signal_connect(image, "postclose", G_CALLBACK(forgetStream),
                   std::make_unique<std::shared_ptr<StreamedPng>>(shared_from_this()).release());
  // Each reading thread gets its own region on picture_ from vips_start_one, passed to fillRegion
  // as sequence.
  if (vips_image_pipelinev(image, VIPS_DEMAND_STYLE_THINSTRIP, nullptr) != 0 ||
      vips_image_generate(image, vips_start_one, fillRegion, vips_stop_one, picture_.get_image(), this) !=
          0) {
    throw vips::VError();
  }
  return view;
}

void StreamedPng::publish(int rows, bool failed) {
  {
    const std::scoped_lock lock(mutex_);
    rowsDone_ = rows;
    failed_ = failed;
  }
  rowsArrived_.notify_all();
}

bool StreamedPng::failed() {
  const std::scoped_lock lock(mutex_);
  return failed_;
}

bool StreamedPng::waitForRows(int rows) {
  std::unique_lock lock(mutex_);
  rowsArrived_.wait(lock, [&] { return failed_ || rowsDone_ >= rows; });
  return !failed_ || rowsDone_ >= rows;
}

int StreamedPng::fillRegion(VipsRegion* out, void* sequence, void* /*picture*/, void* self,
                            gboolean* /*stop*/) {
  const VipsRect* wanted = &out->valid;
  // The sum is one past the last row wanted: top 32 with height 16 needs 48 rows.
  if (!static_cast<StreamedPng*>(self)->waitForRows(wanted->top + wanted->height)) {
    vips_error("png", "%s", "the picture could not be decoded");
    return -1;
  }
  // The rows are in the picture's own memory: the region points at them.
  auto* decoded = static_cast<VipsRegion*>(sequence);
  if (vips_region_prepare(decoded, wanted) != 0 ||
      vips_region_region(out, decoded, wanted, wanted->left, wanted->top) != 0) {
    return -1;
  }
  return 0;
}

}  // namespace gbx::platform
