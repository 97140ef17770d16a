#pragma once
// SharedTask<T>: one asynchronous operation whose result many tasks wait for.
// The first co_await starts it; every awaiter, earlier or later, gets the same
// value (a copy) or the same exception. Used for "open once, share the open"
// and "one refresh at a time" rules.
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

#include "core/event_loop.hpp"
#include "core/spawn.hpp"
#include "core/task.hpp"

namespace gbx::core {

template <typename T>
class SharedTask {
  struct State {
    EventLoop* loop = nullptr;
    Task<T> task;
    bool started = false;
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;
    std::vector<std::coroutine_handle<>> waiting;
  };

 public:
  SharedTask() = default;
  SharedTask(EventLoop& loop, Task<T> task) : state_(std::make_shared<State>()) {
    state_->loop = &loop;
    state_->task = std::move(task);
  }

  [[nodiscard]] bool valid() const noexcept { return static_cast<bool>(state_); }
  [[nodiscard]] bool done() const noexcept { return state_ && state_->done; }

  // Starts the operation if nobody has yet; it then runs without anyone waiting.
  void start() const {
    if (state_->started) {
      return;
    }
    state_->started = true;
    spawn(drive(state_));
  }

  auto operator co_await() const {
    struct Awaiter {
      std::shared_ptr<State> state;
      [[nodiscard]] bool await_ready() const noexcept { return state->done; }
      void await_suspend(std::coroutine_handle<> h) { state->waiting.push_back(h); }
      T await_resume() const {
        if (state->error) {
          std::rethrow_exception(state->error);
        }
        return *state->value;
      }
    };
    start();
    return Awaiter{state_};
  }

 private:
  static Task<void> drive(std::shared_ptr<State> state) {
    try {
      state->value.emplace(co_await state->task);
    } catch (...) {
      state->error = std::current_exception();
    }
    state->done = true;
    // Resume the waiters from the loop, not from inside the finishing task.
    for (auto h : std::exchange(state->waiting, {})) {
      state->loop->post([h] { h.resume(); });
    }
  }

  std::shared_ptr<State> state_;
};

}  // namespace gbx::core
