/*
 * Runs posted calls and timers on a virtual clock that moves when a timer fires or the caller
 * advances it, not with real time. Each round of runUntilIdle() prefers a posted call to a due
 * timer. One mutex guards the queue, the timers and the clock values; callbacks run after it is
 * released, so they may post, start or cancel themselves.
 */
#include "core/virtual_loop.hpp"

namespace gbx::core {

VirtualLoop::VirtualLoop(std::int64_t startMs) : wallBase_(startMs) {}

void VirtualLoop::post(Callback fn) {
  {
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(fn));
  }
  // Wakes a runUntil() or runUntilAdvancing() that is waiting in real time on another thread.
  posted_cv_.notify_all();
}

TimerId VirtualLoop::startTimer(std::chrono::milliseconds delay, Callback fn) {
  std::lock_guard lock(mutex_);
  const TimerId id = next_timer_++;
  // The id in the key tells apart timers due at the same moment, and a negative delay counts as
  // zero.
  timers_.emplace(std::pair{monotonic_ + std::max<std::int64_t>(0, delay.count()), id}, std::move(fn));
  return id;
}

void VirtualLoop::cancelTimer(TimerId id) {
  std::lock_guard lock(mutex_);
  // The key begins with the due time, so an id has to be searched for. A timer that has fired is
  // already gone, and cancelling it does nothing.
  for (auto it = timers_.begin(); it != timers_.end(); ++it) {
    if (it->first.second == id) {
      timers_.erase(it);
      return;
    }
  }
}

std::int64_t VirtualLoop::now() const {
  std::lock_guard lock(mutex_);
  return wallBase_ + monotonic_;
}

std::int64_t VirtualLoop::monotonicMs() const {
  std::lock_guard lock(mutex_);
  return monotonic_;
}

void VirtualLoop::shiftWallClock(std::chrono::milliseconds delta) {
  std::lock_guard lock(mutex_);
  // Timers are due by the monotonic clock, so a shift changes now() but no due time.
  wallBase_ += delta.count();
}

bool VirtualLoop::idle() const {
  std::lock_guard lock(mutex_);
  return posted_.empty() && (timers_.empty() || timers_.begin()->first.first > monotonic_);
}

std::optional<std::int64_t> VirtualLoop::nextTimerDue() const {
  std::lock_guard lock(mutex_);
  return timers_.empty() ? std::nullopt : std::optional(timers_.begin()->first.first);
}

std::size_t VirtualLoop::pendingTimers() const {
  std::lock_guard lock(mutex_);
  return timers_.size();
}

bool VirtualLoop::runOnePosted() {
  Callback fn;
  {
    std::lock_guard lock(mutex_);
    if (posted_.empty()) {
      return false;
    }
    fn = std::move(posted_.front());
    posted_.pop_front();
  }
  fn();
  return true;
}

bool VirtualLoop::fireOneDueTimer(std::int64_t limit) {
  Callback fn;
  {
    std::lock_guard lock(mutex_);
    auto it = timers_.begin();
    if (it == timers_.end() || it->first.first > limit) {
      return false;
    }
    // The clock moves to the due time before the callback runs, so the callback sees its own
    // moment; an overdue timer never turns the clock back.
    monotonic_ = std::max(monotonic_, it->first.first);
    fn = std::move(it->second);
    timers_.erase(it);
  }
  fn();
  return true;
}

void VirtualLoop::runUntilIdle() {
  // A callback that keeps posting, or keeps starting timers with no delay, keeps this from
  // returning.
  while (runOnePosted() || fireOneDueTimer(monotonicMs())) {
  }
}

void VirtualLoop::advance(std::chrono::milliseconds d) {
  const std::int64_t target = monotonicMs() + d.count();
  runUntilIdle();
  // Goes from timer to timer rather than straight to target: from 0 with d = 100, a timer at 30
  // that starts another for 50 has that one fire at 80 within this call.
  while (fireOneDueTimer(target)) {
    runUntilIdle();
  }
  {
    std::lock_guard lock(mutex_);
    // Covers the stretch after the last timer, and keeps a later time that a callback may have
    // reached by advancing the loop itself.
    monotonic_ = std::max(monotonic_, target);
  }
  runUntilIdle();
}

bool VirtualLoop::runUntil(const std::function<bool()>& done, std::chrono::milliseconds realTimeout) {
  const auto deadline = std::chrono::steady_clock::now() + realTimeout;
  while (true) {
    runUntilIdle();
    if (done()) {
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return done();
    }
    // Woken by posted work, and every few milliseconds besides: done() may also
    // turn true through another thread that posts nothing.
    std::unique_lock lock(mutex_);
    posted_cv_.wait_until(lock,
                          std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(5)),
                          [this] { return !posted_.empty(); });
  }
}

bool VirtualLoop::runUntilAdvancing(const std::function<bool()>& done,
                                    std::chrono::milliseconds realTimeout) {
  const auto deadline = std::chrono::steady_clock::now() + realTimeout;
  while (true) {
    runUntilIdle();
    if (done()) {
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    std::unique_lock lock(mutex_);
    // Give other threads a short real moment to post before jumping ahead in time.
    if (posted_cv_.wait_for(lock, std::chrono::milliseconds(20), [this] { return !posted_.empty(); })) {
      // Work that arrived meanwhile runs at the current virtual time, before the clock jumps.
      continue;
    }
    if (!timers_.empty()) {
      const std::int64_t next = timers_.begin()->first.first;
      // fireOneDueTimer() takes the mutex itself, so it must be free. With next as the limit, a
      // timer cancelled in between does not make a later one fire early.
      lock.unlock();
      fireOneDueTimer(next);
    }
  }
}

}  // namespace gbx::core
