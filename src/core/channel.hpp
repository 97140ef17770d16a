#pragma once
// An unbounded multi-producer channel: send never blocks, the receiver can poll
// or wait with a time limit. Shared by handle between the two ends.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace gbx::core {

template <typename T>
class Channel {
 public:
  void send(T item) {
    {
      std::lock_guard lock(mutex_);
      items_.push_back(std::move(item));
    }
    cv_.notify_one();
  }

  std::optional<T> tryReceive() {
    std::lock_guard lock(mutex_);
    return popLocked();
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
};

template <typename T>
std::shared_ptr<Channel<T>> makeChannel() {
  return std::make_shared<Channel<T>>();
}

}  // namespace gbx::core
