#pragma once
// A lock for tasks on one loop: waiters get it in the order they asked, and a
// task waits for it without blocking the loop.
#include <coroutine>
#include <deque>
#include <utility>

#include "core/event_loop.hpp"

namespace gbx::core {

class AsyncMutex {
 public:
  explicit AsyncMutex(EventLoop& loop) : loop_(loop) {}

  // Held until destroyed; moving hands the lock on.
  class [[nodiscard]] Guard {
   public:
    explicit Guard(AsyncMutex* mutex) : mutex_(mutex) {}
    Guard(Guard&& other) noexcept : mutex_(std::exchange(other.mutex_, nullptr)) {}
    Guard& operator=(Guard&&) = delete;
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() {
      if (auto* m = std::exchange(mutex_, nullptr)) {
        m->unlock();
      }
    }
    [[nodiscard]] bool owns() const { return mutex_ != nullptr; }

   private:
    AsyncMutex* mutex_;
  };

  class LockAwaiter {
   public:
    explicit LockAwaiter(AsyncMutex& mutex) : mutex_(&mutex) {}
    [[nodiscard]] bool await_ready() const noexcept {
      if (!mutex_->locked_) {
        mutex_->locked_ = true;
        return true;
      }
      return false;
    }
    void await_suspend(std::coroutine_handle<> h) { mutex_->waiters_.push_back(h); }
    Guard await_resume() const noexcept { return Guard(mutex_); }

   private:
    AsyncMutex* mutex_;
  };

  // co_await lock() gives a Guard once the lock is this task's.
  [[nodiscard]] LockAwaiter lock() { return LockAwaiter(*this); }

  // The lock at once, or an empty guard when someone holds it.
  Guard tryLock() {
    if (locked_) {
      return Guard(nullptr);
    }
    locked_ = true;
    return Guard(this);
  }

 private:
  void unlock() {
    if (waiters_.empty()) {
      locked_ = false;
      return;
    }
    // The lock passes straight to the next waiter, resumed from the loop.
    auto next = waiters_.front();
    waiters_.pop_front();
    loop_.post([next] { next.resume(); });
  }

  EventLoop& loop_;
  bool locked_ = false;
  std::deque<std::coroutine_handle<>> waiters_;
};

}  // namespace gbx::core
