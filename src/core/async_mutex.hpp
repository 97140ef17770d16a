#pragma once
// A lock for tasks on one loop: waiters get it in the order they asked, and a
// task waits for it without blocking the loop.
#include "core/async_semaphore.hpp"

namespace gbx::core {

class AsyncMutex {
 public:
  explicit AsyncMutex(EventLoop& loop) : permits_(loop, 1) {}

  // Held until destroyed; moving hands the lock on.
  using Guard = AsyncSemaphore::Permit;

  // co_await lock() gives a Guard once the lock is this task's.
  [[nodiscard]] AsyncSemaphore::AcquireAwaiter lock() { return permits_.acquire(); }

  // The lock at once, or an empty guard when someone holds it.
  Guard tryLock() { return permits_.tryAcquire(); }

 private:
  AsyncSemaphore permits_;
};

}  // namespace gbx::core
