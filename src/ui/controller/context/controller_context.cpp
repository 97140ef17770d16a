/*
 * Holds the context's two longer helpers: notifications run as detached tasks, and file names have
 * a text-only fallback.
 */
#include "ui/controller/context/controller_context.hpp"

namespace gbx::ui {

void ControllerContext::notify(std::string body, platform::NotificationAction action) const {
  // The lambda captures nothing because captures would die with the closure when this statement
  // ends, while parameters live on in the coroutine's frame.
  start([](const ControllerContext& ctx, std::string text,
           platform::NotificationAction offered) -> core::Task<void> {
    const auto shown = co_await ctx.notifier.show("Glimmerbox", text, offered);
    if (!shown) {
      ctx.console.line("notification not shown", OrderedJson{{"error", shown.error()}});
    }
  }(*this, std::move(body), action));
}

std::string ControllerContext::fileNameOf(const std::string& path) const {
  if (auto name = files.fileName(path)) {
    return std::move(*name);
  }
  const auto cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace gbx::ui
