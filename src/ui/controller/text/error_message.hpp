#pragma once
// The text of a caught failure, as the controller shows, logs and reports it:
// an exception's message when it has one, else its type name; plain text as is.
#include <exception>
#include <string>
#include <string_view>

namespace gbx::ui {

[[nodiscard]] std::string errorMessage(const std::exception& error);
[[nodiscard]] std::string errorMessage(std::string_view text);
// For a failure caught with catch (...): also accepts thrown strings.
[[nodiscard]] std::string errorMessage(const std::exception_ptr& error);

}  // namespace gbx::ui
