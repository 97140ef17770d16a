#pragma once
// co_await sleep(loop, 700ms): resumes on the loop once the delay has passed.
#include <chrono>
#include <coroutine>

#include "core/event_loop.hpp"

namespace gbx::core {

class SleepAwaiter {
 public:
  SleepAwaiter(EventLoop& loop, std::chrono::milliseconds delay) : loop_(loop), delay_(delay) {}
  [[nodiscard]] bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) {
    loop_.startTimer(delay_, [h] { h.resume(); });
  }
  void await_resume() const noexcept {}

 private:
  EventLoop& loop_;
  std::chrono::milliseconds delay_;
};

[[nodiscard]] inline SleepAwaiter sleep(EventLoop& loop, std::chrono::milliseconds delay) {
  return {loop, delay};
}

}  // namespace gbx::core
