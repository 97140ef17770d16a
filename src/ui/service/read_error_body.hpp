#pragma once
// The text of an unsuccessful answer's body, as failure messages quote it.
#include <string>

#include "platform/http/http.hpp"

namespace gbx::ui {

// The body as UTF-8 text (invalid sequences replaced by U+FFFD); "{}" when empty.
[[nodiscard]] std::string readErrorBody(const platform::HttpResponse& answer);

}  // namespace gbx::ui
