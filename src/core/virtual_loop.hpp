#pragma once
// EventLoop for tests: time stands still until advance() moves it, and posted
// work runs only inside runUntilIdle(), advance() or runUntil().
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "core/event_loop.hpp"

namespace gbx::core {

class VirtualLoop final : public EventLoop {
 public:
  // 2023-11-14T22:13:20Z: a fixed, recognisable start.
  static constexpr std::int64_t kDefaultStartMs = 1'700'000'000'000;

  explicit VirtualLoop(std::int64_t startMs = kDefaultStartMs);

  void post(Callback fn) override;
  TimerId startTimer(std::chrono::milliseconds delay, Callback fn) override;
  void cancelTimer(TimerId id) override;
  [[nodiscard]] std::int64_t now() const override;
  // Starts at 0 and moves only with advance().
  [[nodiscard]] std::int64_t monotonicMs() const override;

  // Runs posted work and due timers until none is left. Time does not move.
  void runUntilIdle();

  // Moves time forward by d, firing each due timer at its own instant, in order,
  // and running the work it posts before the next one fires.
  void advance(std::chrono::milliseconds d);

  // Runs work until done() holds, waiting (in real time, up to realTimeout) for
  // work posted by other threads. Virtual time does not move. Returns done().
  bool runUntil(const std::function<bool()>& done,
                std::chrono::milliseconds realTimeout = std::chrono::seconds(20));

  // Like runUntil, but when nothing is left to run, moves virtual time to the next
  // timer; lets a test run through back-off waits while real I/O completes.
  bool runUntilAdvancing(const std::function<bool()>& done,
                         std::chrono::milliseconds realTimeout = std::chrono::seconds(20));

  [[nodiscard]] std::size_t pendingTimers() const;
  // Nothing is posted and no timer is due now.
  [[nodiscard]] bool idle() const;
  // When the next timer is due, on the monotonic clock; nullopt when none waits.
  [[nodiscard]] std::optional<std::int64_t> nextTimerDue() const;

  // Sets the wall clock forward or back by delta, as a clock adjustment would;
  // timers and the monotonic clock do not move.
  void shiftWallClock(std::chrono::milliseconds delta);

 private:
  bool runOnePosted();
  bool fireOneDueTimer(std::int64_t limit);

  mutable std::mutex mutex_;
  std::condition_variable posted_cv_;
  std::deque<Callback> posted_;
  std::map<std::pair<std::int64_t, TimerId>, Callback> timers_;
  // Wall clock = wallBase_ + monotonic_; timers are due on the monotonic clock.
  std::int64_t wallBase_;
  std::int64_t monotonic_ = 0;
  TimerId next_timer_ = 1;
};

}  // namespace gbx::core
