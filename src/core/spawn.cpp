/*
 * Drives a Task to its end with no awaiter: a coroutine that frees itself awaits it, keeps
 * whatever escapes, and passes that to the hook or, without one, to standard error.
 */
#include "core/spawn.hpp"

#include <iostream>

namespace gbx::core {
namespace {

// A coroutine that starts at once and frees itself when it ends.
struct Detached {
  struct promise_type {
    Detached get_return_object() noexcept { return {}; }
    std::suspend_never initial_suspend() const noexcept { return {}; }
    std::suspend_never final_suspend() const noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept { std::terminate(); }
  };
};

// Both parameters are taken by value so that they live in the coroutine frame: spawn() returns at
// the first real wait, and references to its arguments would dangle from then on.
Detached runDetached(Task<void> task, UnhandledErrorHook hook) {
  std::exception_ptr error;
  try {
    co_await task;
  } catch (...) {
    error = std::current_exception();
  }
  if (!error) {
    co_return;
  }
  if (hook) {
    try {
      hook(error);
    } catch (...) {
      std::cerr << "unhandled error hook failed\n";
    }
    co_return;
  }
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    std::cerr << "unhandled task error: " << e.what() << '\n';
  } catch (...) {
    std::cerr << "unhandled task error\n";
  }
}

}  // namespace

void spawn(Task<void> task, UnhandledErrorHook hook) {
  runDetached(std::move(task), std::move(hook));
}

}  // namespace gbx::core
