#include "platform/codec/vips_runtime.hpp"

#include <stdexcept>
#include <vips/vips8>

namespace gbx::platform {

VipsRuntime::VipsRuntime(const std::string& programName) {
  if (VIPS_INIT(programName.c_str()) != 0) {
    std::string reason = vips_error_buffer();
    vips_error_clear();
    throw std::runtime_error("The image codec could not start: " + reason);
  }
  // Screenshots come from outside: keep the loaders that libvips marks as unsafe
  // for untrusted input switched off.
  vips_block_untrusted_set(TRUE);
  // Each picture is decoded once per upload and never again, so the operation
  // cache would only keep large images alive after they are done with.
  vips_cache_set_max(0);
}

VipsRuntime::~VipsRuntime() {
  vips_shutdown();
}

}  // namespace gbx::platform
