#pragma once
// A counting semaphore for tasks on one loop: at most `count` holders at once;
// waiters get a permit in the order they asked, without blocking the loop.
#include <coroutine>
#include <cstddef>
#include <deque>
#include <utility>

#include "core/event_loop.hpp"

namespace gbx::core {

class AsyncSemaphore {
 public:
  AsyncSemaphore(EventLoop& loop, std::size_t count) : loop_(loop), free_(count) {}

  // Held until destroyed; moving hands the permit on. A permit made from nullptr
  // holds nothing.
  class [[nodiscard]] Permit {
   public:
    explicit Permit(AsyncSemaphore* semaphore) : semaphore_(semaphore) {}
    Permit(Permit&& other) noexcept : semaphore_(std::exchange(other.semaphore_, nullptr)) {}
    Permit& operator=(Permit&&) = delete;
    Permit(const Permit&) = delete;
    Permit& operator=(const Permit&) = delete;
    ~Permit() {
      if (auto* s = std::exchange(semaphore_, nullptr)) {
        s->release();
      }
    }

    [[nodiscard]] bool owns() const { return semaphore_ != nullptr; }

   private:
    AsyncSemaphore* semaphore_;
  };

  class AcquireAwaiter {
   public:
    explicit AcquireAwaiter(AsyncSemaphore& semaphore) : semaphore_(&semaphore) {}
    [[nodiscard]] bool await_ready() const noexcept {
      if (semaphore_->free_ > 0 && semaphore_->waiters_.empty()) {
        --semaphore_->free_;
        return true;
      }
      return false;
    }
    void await_suspend(std::coroutine_handle<> h) { semaphore_->waiters_.push_back(h); }
    Permit await_resume() const noexcept { return Permit(semaphore_); }

   private:
    AsyncSemaphore* semaphore_;
  };

  // co_await acquire() gives a Permit once one is free.
  [[nodiscard]] AcquireAwaiter acquire() { return AcquireAwaiter(*this); }

  // A permit at once, or one that holds nothing when none is free.
  Permit tryAcquire() {
    if (free_ == 0 || !waiters_.empty()) {
      return Permit(nullptr);
    }
    --free_;
    return Permit(this);
  }

 private:
  void release() {
    if (waiters_.empty()) {
      ++free_;
      return;
    }
    // The permit passes straight to the next waiter, resumed from the loop.
    auto next = waiters_.front();
    waiters_.pop_front();
    loop_.post([next] { next.resume(); });
  }

  EventLoop& loop_;
  std::size_t free_;
  std::deque<std::coroutine_handle<>> waiters_;
};

}  // namespace gbx::core
