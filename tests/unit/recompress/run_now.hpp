#pragma once
// Runs a task that completes without waiting (its awaits all finish at once) and
// gives its value; rethrows its exception.
#include <exception>
#include <optional>
#include <stdexcept>

#include "core/spawn.hpp"
#include "core/task.hpp"

namespace gbx::test {

template <typename T>
T runNow(core::Task<T> task) {
  std::optional<T> value;
  std::exception_ptr error;
  core::spawn([](core::Task<T> t, std::optional<T>& out, std::exception_ptr& err) -> core::Task<void> {
    try {
      out.emplace(co_await t);
    } catch (...) {
      err = std::current_exception();
    }
  }(std::move(task), value, error));
  if (error) {
    std::rethrow_exception(error);
  }
  if (!value) {
    throw std::logic_error("the task did not finish without waiting");
  }
  return std::move(*value);
}

}  // namespace gbx::test
