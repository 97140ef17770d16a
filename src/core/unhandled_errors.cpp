#include "core/unhandled_errors.hpp"

#include <string>

namespace gbx::core {

void UnhandledErrors::report(const std::exception_ptr& error) const noexcept {
  if (hook_) {
    try {
      hook_(error);
      return;
    } catch (...) {
      // The report itself failed: the line below is all that is left.
    }
  }
  writeFallback(error);
}

void UnhandledErrors::writeFallback(const std::exception_ptr& error) const noexcept {
  try {
    std::string line = "unhandled error in a main-loop callback";
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      line += std::string(": ") + e.what();
    } catch (...) {
      line += ": unknown error";
    }
    fallback_ << (line + '\n') << std::flush;
  } catch (...) {
    // Nothing more can be done without the stream; the program goes on.
  }
}

}  // namespace gbx::core
