#pragma once
// The event loop every part of the program runs its callbacks on. The program
// uses the GLib main loop; tests use VirtualLoop, where time moves only when told.
#include <chrono>
#include <cstdint>
#include <functional>

namespace gbx::core {

using Callback = std::move_only_function<void()>;
using TimerId = std::uint64_t;

class EventLoop {
 public:
  virtual ~EventLoop() = default;

  // Queues fn to run on the loop's thread. Safe to call from any thread.
  virtual void post(Callback fn) = 0;

  // Runs fn once after delay. Loop thread only. The id is never 0.
  virtual TimerId startTimer(std::chrono::milliseconds delay, Callback fn) = 0;

  // Cancels a timer that has not fired yet; unknown or fired ids are ignored.
  virtual void cancelTimer(TimerId id) = 0;

  // Wall-clock time in milliseconds since the Unix epoch.
  [[nodiscard]] virtual std::int64_t now() const = 0;

  // Milliseconds on a clock that only moves forward, whatever is done to the wall
  // clock; for measuring how long ago something happened.
  [[nodiscard]] virtual std::int64_t monotonicMs() const = 0;
};

}  // namespace gbx::core
