#pragma once
// Flattens what a failure report carries into the plain fields of a log record.
//
//   nothing (monostate, or an empty exception_ptr)  {"error_message": "null"}
//   a text                                          {"error_message": <the text>}
//   a core::NamedError                              {"error_name": name(), "error_message": what(),
//                                                    "error_stack": ""}
//   any other std::exception                        the same, with the demangled name of its
//                                                    dynamic type ("std::runtime_error")
//   a thrown std::string or C string                {"error_message": <the text>}
//   anything else thrown                            {"error_message": "unknown error"}
//
// C++ exceptions carry no stack trace, so "error_stack" is always "".
#include <exception>
#include <string>
#include <variant>

#include "core/json.hpp"

namespace gbx::ui {

// What a report carries as its error: nothing, a caught exception, or a text.
using ReportedError = std::variant<std::monostate, std::exception_ptr, std::string>;

[[nodiscard]] OrderedJson describeError(const ReportedError& error);

}  // namespace gbx::ui
