#pragma once
// Runs a task on a VirtualLoop until it ends, while worker threads post their
// results back to the loop; gives its value or rethrows its exception.
#include <chrono>
#include <exception>
#include <optional>
#include <stdexcept>

#include "core/spawn.hpp"
#include "core/task.hpp"
#include "core/virtual_loop.hpp"

namespace gbx::test {

template <typename T>
T awaitOn(core::VirtualLoop& loop, core::Task<T> task) {
  std::optional<T> value;
  std::exception_ptr error;
  bool done = false;
  core::spawn([](core::Task<T> t, std::optional<T>& out, std::exception_ptr& err,
                 bool& finished) -> core::Task<void> {
    try {
      out.emplace(co_await t);
    } catch (...) {
      err = std::current_exception();
    }
    finished = true;
  }(std::move(task), value, error, done));
  if (!loop.runUntil([&] { return done; }, std::chrono::minutes(2))) {
    throw std::runtime_error("the task did not finish");
  }
  if (error) {
    std::rethrow_exception(error);
  }
  return std::move(*value);
}

}  // namespace gbx::test
