#pragma once
// Lets asynchronous steps on the loop take turns, first come first served: a
// step awaits its turn, and the next one starts only when that turn is given back.
// Loop thread only.
#include <coroutine>
#include <deque>
#include <utility>

#include "core/event_loop.hpp"

namespace gbx::platform {

class TurnQueue {
 public:
  explicit TurnQueue(core::EventLoop& loop) : loop_(loop) {}
  TurnQueue(const TurnQueue&) = delete;
  TurnQueue& operator=(const TurnQueue&) = delete;

  // Held while a step has its turn; handing it back (destruction) wakes the next.
  class Turn {
   public:
    explicit Turn(TurnQueue* queue) : queue_(queue) {}
    Turn(Turn&& other) noexcept : queue_(std::exchange(other.queue_, nullptr)) {}
    Turn& operator=(Turn&&) = delete;
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    ~Turn() {
      if (queue_ != nullptr) {
        queue_->handBack();
      }
    }

   private:
    TurnQueue* queue_;
  };

  [[nodiscard]] auto next() {
    struct Awaiter {
      TurnQueue& queue;
      [[nodiscard]] bool await_ready() const noexcept {
        if (queue.busy_) {
          return false;
        }
        queue.busy_ = true;
        return true;
      }
      void await_suspend(std::coroutine_handle<> h) { queue.waiting_.push_back(h); }
      Turn await_resume() const noexcept { return Turn(&queue); }
    };
    return Awaiter{*this};
  }

 private:
  void handBack() {
    if (waiting_.empty()) {
      busy_ = false;
      return;
    }
    // The turn passes straight to the oldest waiter; it resumes from the loop so
    // that a long line of waiters never nests on the stack.
    auto h = waiting_.front();
    waiting_.pop_front();
    loop_.post([h] { h.resume(); });
  }

  core::EventLoop& loop_;
  bool busy_ = false;
  std::deque<std::coroutine_handle<>> waiting_;
};

}  // namespace gbx::platform
