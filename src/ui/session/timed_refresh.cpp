#include "ui/session/timed_refresh.hpp"

#include <cmath>

#include "core/spawn.hpp"

namespace gbx::ui {

TimedRefresh::~TimedRefresh() {
  *alive_ = false;
  stop();
}

void TimedRefresh::start() {
  stop();
  schedule(std::chrono::milliseconds(0));  // once at once, then every tick
}

void TimedRefresh::stop() {
  if (timer_ != 0) {
    loop_.cancelTimer(timer_);
    timer_ = 0;
  }
}

void TimedRefresh::schedule(std::chrono::milliseconds delay) {
  timer_ = loop_.startTimer(delay, [this, alive = alive_] {
    if (!*alive) {
      return;
    }
    schedule(kTick);
    core::spawn(tick());
  });
}

core::Task<void> TimedRefresh::tick() {
  const auto lock = state_.tryLock();
  if (!lock) {
    co_return;  // another operation has the session; the next tick looks again
  }
  const auto current = co_await state_.current(*lock);
  if (!current.session || current.session->refreshToken().empty() || !current.session->expiresAt()) {
    co_return;
  }
  const double left = *current.session->expiresAt() * 1000.0 - static_cast<double>(loop_.now());
  // Counted in doubles: a saved expiry can be any JSON number, too large for an integer.
  const double ticksLeft = std::floor(left / static_cast<double>(kTick.count()));
  if (ticksLeft <= static_cast<double>(kTickThreshold)) {
    (void)co_await state_.refresh(*lock, current.session->refreshToken());
  }
}

}  // namespace gbx::ui
