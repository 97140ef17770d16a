#pragma once
// Runs a task to completion on a VirtualLoop, waiting in real time for the work
// it hands to worker threads; its exception is rethrown to the caller.
#include <exception>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <variant>

#include "core/spawn.hpp"
#include "core/task.hpp"
#include "core/virtual_loop.hpp"

namespace gbx::fuzz {

template <typename T>
T run(core::VirtualLoop& loop, core::Task<T> task) {
  using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
  std::optional<Value> value;
  std::exception_ptr error;
  bool done = false;
  core::spawn([](core::Task<T> t, std::optional<Value>& out, std::exception_ptr& failure,
                 bool& finished) -> core::Task<void> {
    try {
      if constexpr (std::is_void_v<T>) {
        co_await t;
        out.emplace();
      } else {
        out.emplace(co_await t);
      }
    } catch (...) {
      failure = std::current_exception();
    }
    finished = true;
  }(std::move(task), value, error, done));
  if (!loop.runUntil([&] { return done; })) {
    throw std::logic_error("a task did not complete");
  }
  if (error) {
    std::rethrow_exception(error);
  }
  if constexpr (!std::is_void_v<T>) {
    return std::move(*value);
  }
}

}  // namespace gbx::fuzz
