#pragma once
// Where an exception goes that escapes a callback of the main loop: a posted
// call, a timer, a signal handler, a page message. Nothing may unwind into
// GLib's C frames, so every such callback runs inside guarded(), which hands
// what escaped to report() and lets the program go on. Once the UI layer exists
// it takes these reports (as its page-wide "unhandled_rejection"); before that,
// or when its report fails too, they are written to the fallback stream.
#include <concepts>
#include <exception>
#include <ostream>
#include <type_traits>
#include <utility>

#include "core/spawn.hpp"

namespace gbx::core {

class UnhandledErrors {
 public:
  // fallback is standard error in the program; it must outlive this object.
  explicit UnhandledErrors(std::ostream& fallback) : fallback_(fallback) {}

  // Where reports go from now on; an empty hook sends them to the fallback.
  // Loop thread only, as report().
  void setHook(UnhandledErrorHook hook) { hook_ = std::move(hook); }

  void report(const std::exception_ptr& error) const noexcept;

 private:
  void writeFallback(const std::exception_ptr& error) const noexcept;

  UnhandledErrorHook hook_;
  std::ostream& fallback_;
};

// Runs fn; whatever it throws is reported and swallowed.
template <std::invocable Fn>
void guarded(const UnhandledErrors& errors, Fn&& fn) noexcept {
  static_assert(std::is_void_v<std::invoke_result_t<Fn&>>,
                "a handler with an answer needs one to fall back on");
  try {
    std::forward<Fn>(fn)();
  } catch (...) {
    errors.report(std::current_exception());
  }
}

// Runs fn and gives its answer; when it throws, reports and gives otherwise
// (what GLib is told when the handler could not decide).
template <typename R, std::invocable Fn>
R guarded(const UnhandledErrors& errors, R otherwise, Fn&& fn) noexcept {
  try {
    return std::forward<Fn>(fn)();
  } catch (...) {
    errors.report(std::current_exception());
    return otherwise;
  }
}

}  // namespace gbx::core
