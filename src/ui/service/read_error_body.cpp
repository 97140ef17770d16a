/*
 * Gives failure messages valid UTF-8 to quote, even from an empty body.
 */
#include "ui/service/read_error_body.hpp"

#include "core/text.hpp"

namespace gbx::ui {

std::string readErrorBody(const platform::HttpResponse& answer) {
  if (answer.body.empty()) {
    return "{}";
  }
  return core::utf8Lossy(answer.body);
}

}  // namespace gbx::ui
