#pragma once
// Runs a Task to its end on a VirtualLoop (moving virtual time through its waits)
// and hands back its value, or rethrows its exception.
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/spawn.hpp"
#include "core/task.hpp"
#include "core/virtual_loop.hpp"

namespace gbx::test {

template <typename T>
T runTask(core::VirtualLoop& loop, core::Task<T> task) {
  struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
  };
  auto outcome = std::make_shared<Outcome>();
  core::spawn([](core::Task<T> t, std::shared_ptr<Outcome> out) -> core::Task<void> {
    try {
      out->value.emplace(co_await t);
    } catch (...) {
      out->error = std::current_exception();
    }
    out->done = true;
  }(std::move(task), outcome));
  if (!loop.runUntilAdvancing([&] { return outcome->done; })) {
    throw std::runtime_error("the task did not finish");
  }
  if (outcome->error) {
    std::rethrow_exception(outcome->error);
  }
  return std::move(*outcome->value);
}

// The message the task fails with, or "" when it succeeds.
template <typename T>
std::string failureOf(core::VirtualLoop& loop, core::Task<T> task) {
  try {
    runTask(loop, std::move(task));
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

}  // namespace gbx::test
