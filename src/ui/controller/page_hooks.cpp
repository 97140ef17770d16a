/*
 * Turns failures that reached no handler into reports through the context. Script errors and
 * rejections arrive from the router as JSON, where a missing or mistyped field becomes a default
 * instead of a second failure. Exceptions that escape controller work come through the context's
 * hook and share the rejections' report name.
 */
#include "ui/controller/page_hooks.hpp"

#include "core/named_error.hpp"

namespace gbx::ui {
namespace {

std::string textOf(const Json& message, const char* key) {
  const auto it = message.find(key);
  return it != message.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Passes a number on as it came, whole or fractional; anything else becomes 0.
Json numberOf(const Json& message, const char* key) {
  const auto it = message.find(key);
  return it != message.end() && it->is_number() ? *it : Json(0);
}

// A script error object becomes a named error; without one, the event's message.
ReportedError scriptError(const Json& message, const char* nameKey, const char* messageKey,
                          const char* fallbackKey) {
  // The name alone decides: a string name without a message still gives a named error, with empty
  // text.
  if (message.contains(nameKey) && message[nameKey].is_string()) {
    return std::make_exception_ptr(core::NamedError(textOf(message, nameKey), textOf(message, messageKey)));
  }
  return textOf(message, fallbackKey);
}

}  // namespace

PageHooks::PageHooks(ControllerContext& ctx, MessageRouter& router) : ctx_(ctx) {
  ctx_.unhandledError = [this](const std::exception_ptr& error) { reportUnhandled(error); };
  router.onScriptError([this](const Json& message) {
    ctx_.report("window_error", scriptError(message, "errorName", "errorMessage", "message"),
                OrderedJson{{"filename", textOf(message, "filename")},
                            {"lineno", numberOf(message, "lineno")},
                            {"colno", numberOf(message, "colno")}});
  });
  router.onRejection([this](const Json& message) {
    const std::string type = textOf(message, "reasonType");
    // The "reason" key serves twice: as the named error's message, and as the whole text when
    // there is no name.
    ctx_.report("unhandled_rejection", scriptError(message, "reasonName", "reason", "reason"),
                OrderedJson{{"reasonType", type.empty() ? std::string("undefined") : type}});
  });
}

void PageHooks::reportUnhandled(const std::exception_ptr& error) const {
  ctx_.report("unhandled_rejection", error, OrderedJson{{"reasonType", "object"}});
}

}  // namespace gbx::ui
