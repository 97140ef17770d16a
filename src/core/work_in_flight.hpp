#pragma once
// Work the program lets finish before it exits, such as the saves of its
// stores: each piece holds a Token while it runs, and at exit the program waits,
// for a bounded time, until no token is left. Tokens may end on any thread.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <utility>

namespace gbx::core {

class WorkInFlight {
 public:
  class [[nodiscard]] Token {
   public:
    explicit Token(WorkInFlight* work) : work_(work) {}
    Token(Token&& other) noexcept : work_(std::exchange(other.work_, nullptr)) {}
    Token& operator=(Token&&) = delete;
    Token(const Token&) = delete;
    Token& operator=(const Token&) = delete;
    ~Token() {
      if (work_ != nullptr) {
        work_->running_.fetch_sub(1);
      }
    }

   private:
    WorkInFlight* work_;
  };

  WorkInFlight() = default;
  WorkInFlight(const WorkInFlight&) = delete;
  WorkInFlight& operator=(const WorkInFlight&) = delete;

  // Held by a piece of work until it is done. This object must outlive it.
  Token begin() {
    running_.fetch_add(1);
    return Token(this);
  }

  [[nodiscard]] bool idle() const { return running_.load() == 0; }

  // Calls pump (which runs what the loop has due and may block a little) until
  // no work is left or limit has passed by monotonicNow (milliseconds). True
  // when no work is left.
  bool waitUntilIdle(std::chrono::milliseconds limit, const std::function<void()>& pump,
                     const std::function<std::int64_t()>& monotonicNow) const {
    const std::int64_t deadline = monotonicNow() + limit.count();
    while (!idle() && monotonicNow() < deadline) {
      pump();
    }
    return idle();
  }

 private:
  std::atomic<std::int64_t> running_{0};
};

}  // namespace gbx::core
