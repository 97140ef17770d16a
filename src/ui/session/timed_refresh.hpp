#pragma once
// The timed refresh while the main window is shown: at once, then every tick,
// the session is refreshed when it has at most three ticks left. A tick that
// finds the session's lock held skips; the next one looks again.
#include <chrono>
#include <memory>

#include "core/event_loop.hpp"
#include "core/task.hpp"
#include "ui/session/session_state.hpp"

namespace gbx::ui {

class TimedRefresh {
 public:
  static constexpr std::chrono::milliseconds kTick{30'000};
  static constexpr int kTickThreshold = 3;

  TimedRefresh(core::EventLoop& loop, SessionState& state) : loop_(loop), state_(state) {}

  // Ticks from now on (the first at once), until stopped or destroyed.
  void start();
  void stop();

  ~TimedRefresh();
  TimedRefresh(const TimedRefresh&) = delete;
  TimedRefresh& operator=(const TimedRefresh&) = delete;

 private:
  void schedule(std::chrono::milliseconds delay);
  core::Task<void> tick();

  core::EventLoop& loop_;
  SessionState& state_;
  core::TimerId timer_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace gbx::ui
