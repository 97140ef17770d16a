#pragma once
// An unbounded multi-producer channel: send never blocks, the receiver can poll
// or wait, with or without a time limit. Shared by handle between the two ends.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace gbx::core {

template <typename T>
class Channel {
 public:
  void send(T item) {
    std::shared_ptr<const std::function<void()>> wake;
    {
      std::lock_guard lock(mutex_);
      items_.push_back(std::move(item));
      wake = wake_;
    }
    cv_.notify_one();
    if (wake) {
      (*wake)();
    }
  }

  // From now on wake runs after every send, on the sending thread; it runs once
  // at once when items are already waiting. This lets a receiver that blocks on
  // another channel hear this one too. An empty function stops it.
  void wakeOnSend(std::function<void()> wake) {
    auto shared = wake ? std::make_shared<const std::function<void()>>(std::move(wake)) : nullptr;
    bool waiting = false;
    {
      std::lock_guard lock(mutex_);
      wake_ = shared;
      waiting = !items_.empty();
    }
    if (shared && waiting) {
      (*shared)();
    }
  }

  std::optional<T> tryReceive() {
    std::lock_guard lock(mutex_);
    return popLocked();
  }

  // Waits for as long as it takes.
  T receive() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return !items_.empty(); });
    return *popLocked();
  }

  std::optional<T> receiveFor(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, timeout, [this] { return !items_.empty(); });
    return popLocked();
  }

 private:
  std::optional<T> popLocked() {
    if (items_.empty()) {
      return std::nullopt;
    }
    T item = std::move(items_.front());
    items_.pop_front();
    return item;
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<T> items_;
  std::shared_ptr<const std::function<void()>> wake_;  // guarded by mutex_
};

template <typename T>
std::shared_ptr<Channel<T>> makeChannel() {
  return std::make_shared<Channel<T>>();
}

}  // namespace gbx::core
