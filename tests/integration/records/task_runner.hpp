#pragma once
// Runs records operations to completion on a VirtualLoop. Their file work happens
// on worker threads, so the loop waits (in real time) for the results they post.
#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <variant>

#include "core/spawn.hpp"
#include "core/task.hpp"
#include "core/virtual_loop.hpp"

namespace gbx::test {

template <typename T>
struct Outcome {
  using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
  std::optional<Value> value;
  std::exception_ptr error;
  bool done = false;
};

// Starts task now, up to its first wait, and gives a handle to its outcome.
template <typename T>
std::shared_ptr<Outcome<T>> start(core::Task<T> task) {
  auto outcome = std::make_shared<Outcome<T>>();
  core::spawn([](core::Task<T> t, std::shared_ptr<Outcome<T>> out) -> core::Task<void> {
    try {
      if constexpr (std::is_void_v<T>) {
        co_await t;
        out->value.emplace();
      } else {
        out->value.emplace(co_await t);
      }
    } catch (...) {
      out->error = std::current_exception();
    }
    out->done = true;
  }(std::move(task), outcome));
  return outcome;
}

template <typename T>
void finish(core::VirtualLoop& loop, const std::shared_ptr<Outcome<T>>& outcome) {
  if (!loop.runUntil([&] { return outcome->done; })) {
    throw std::runtime_error("operation did not complete");
  }
}

// The task's value; its exception is rethrown here.
template <typename T>
T run(core::VirtualLoop& loop, core::Task<T> task) {
  auto outcome = start(std::move(task));
  finish(loop, outcome);
  if (outcome->error) {
    std::rethrow_exception(outcome->error);
  }
  if constexpr (!std::is_void_v<T>) {
    return std::move(*outcome->value);
  }
}

// The message of the exception the task ends with; fails the test if it succeeds.
template <typename T>
std::string runExpectingError(core::VirtualLoop& loop, core::Task<T> task) {
  try {
    run(loop, std::move(task));
  } catch (const std::exception& e) {
    return e.what();
  }
  ADD_FAILURE() << "the operation succeeded";
  return {};
}

}  // namespace gbx::test
