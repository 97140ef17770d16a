#pragma once
// awaitCallback(): turns an operation that reports its result through a
// callback, possibly on another thread, into a Task that resumes on the loop.
//
//   auto response = co_await awaitCallback<Response>(loop, [&](auto resolve) {
//     network.start(request, std::move(resolve));   // resolve(Response) once, any thread
//   });
#include <coroutine>
#include <memory>
#include <optional>

#include "core/event_loop.hpp"
#include "core/task.hpp"

namespace gbx::core {

template <typename T>
class Resolver {
 public:
  struct State {
    std::optional<T> value;
    std::coroutine_handle<> waiting;
  };

  Resolver(EventLoop& loop, std::shared_ptr<State> state) : loop_(&loop), state_(std::move(state)) {}

  // Stores the value and resumes the waiting task on the loop. Call once.
  void operator()(T value) const {
    auto state = state_;
    state->value.emplace(std::move(value));
    loop_->post([state] { state->waiting.resume(); });
  }

 private:
  EventLoop* loop_;
  std::shared_ptr<State> state_;
};

template <typename T, typename Start>
Task<T> awaitCallback(EventLoop& loop, Start start) {
  struct Awaiter {
    EventLoop& loop;
    Start& start;
    std::shared_ptr<typename Resolver<T>::State> state = std::make_shared<typename Resolver<T>::State>();

    [[nodiscard]] bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) {
      state->waiting = h;
      start(Resolver<T>(loop, state));
    }
    T await_resume() { return std::move(*state->value); }
  };
  // Named on purpose: GCC 12 destroys a braced temporary inside a co_await
  // expression twice, which would release the shared state one time too many.
  Awaiter awaiter{loop, start};
  co_return co_await awaiter;
}

}  // namespace gbx::core
