/*
 * Tests MIME types by prefix and supplies the default way to compress one source under several
 * option sets.
 */
#include "platform/codec/image_codec.hpp"

namespace gbx::platform {

bool isImageType(std::string_view mimeType) {
  return mimeType.starts_with("image");
}

core::Task<std::vector<CompressResult>> ImageCodec::compressEach(ImageSource source,
                                                                 std::vector<CompressOptions> options) {
  std::vector<CompressResult> results;
  results.reserve(options.size());
  for (auto& each : options) {
    // source is copied each time because the next option set needs it again.
    results.push_back(co_await compress(source, std::move(each)));
  }
  co_return results;
}

}  // namespace gbx::platform
