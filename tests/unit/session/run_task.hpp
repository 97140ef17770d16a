#pragma once
// Runs a Task to its end on a VirtualLoop and gives its value: posted work and
// real threads are waited for, virtual time moves only when advancing is asked.
#include <gtest/gtest.h>

#include <exception>
#include <optional>

#include "core/spawn.hpp"
#include "core/task.hpp"
#include "core/virtual_loop.hpp"

namespace gbx::test {

template <typename T>
core::Task<void> storeResult(core::Task<T> task, std::optional<T>& out, std::exception_ptr& error) {
  try {
    out.emplace(co_await task);
  } catch (...) {
    error = std::current_exception();
  }
}

// Starts task and runs the loop until it ends. With advancing, virtual time jumps
// to the next timer whenever nothing else is left to run (back-off waits).
template <typename T>
T runTask(core::VirtualLoop& loop, core::Task<T> task, bool advancing = false) {
  std::optional<T> out;
  std::exception_ptr error;
  bool done = false;
  core::spawn([](core::Task<T> t, std::optional<T>& o, std::exception_ptr& e, bool& d) -> core::Task<void> {
    co_await storeResult(std::move(t), o, e);
    d = true;
  }(std::move(task), out, error, done));
  const bool finished =
      advancing ? loop.runUntilAdvancing([&] { return done; }) : loop.runUntil([&] { return done; });
  if (!finished) {
    ADD_FAILURE() << "task did not finish";
    throw std::runtime_error("task did not finish");
  }
  if (error) {
    std::rethrow_exception(error);
  }
  return std::move(*out);
}

inline void runTask(core::VirtualLoop& loop, core::Task<void> task, bool advancing = false) {
  struct Unit {};
  runTask<Unit>(
      loop,
      [](core::Task<void> t) -> core::Task<Unit> {
        co_await t;
        co_return Unit{};
      }(std::move(task)),
      advancing);
}

}  // namespace gbx::test
