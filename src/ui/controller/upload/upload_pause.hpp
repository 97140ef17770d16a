#pragma once
// Uploads paused by the user: for 30 minutes, an hour, or until resumed. The
// pause is saved with the preferences, so it outlasts a restart until its end;
// while it runs, new screenshots wait (UploadRetries) and go out when it ends.
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "core/event_loop.hpp"
#include "core/task.hpp"
#include "ui/controller/context/controller_context.hpp"
#include "ui/controller/context/message_router.hpp"

namespace gbx::ui {

class UploadPause {
 public:
  static constexpr std::chrono::minutes kShortPause{30};
  static constexpr std::chrono::minutes kLongPause{60};

  // Handles the dashboard's pause and resume buttons.
  UploadPause(ControllerContext& ctx, MessageRouter& router);
  ~UploadPause();
  UploadPause(const UploadPause&) = delete;
  UploadPause& operator=(const UploadPause&) = delete;

  // Takes up a pause saved by an earlier run (one that has ended is dropped).
  core::Task<void> restore();
  // Pauses for length from now, or until resumed when length is empty.
  core::Task<void> pause(std::optional<std::chrono::minutes> length);
  core::Task<void> resume();

  [[nodiscard]] bool paused() const { return ctx_.state().uploadsPaused; }
  // Called when the pause ends, by the user or at its end.
  void onEnded(std::function<void()> handler) { ended_.push_back(std::move(handler)); }

 private:
  // Shows and saves the pause (none: not paused) and sets the timer for its end.
  core::Task<void> apply(std::optional<std::optional<std::int64_t>> pause);
  void cancelTimer();
  // Saving the pause failed: it holds for this run all the same.
  void saveFailed(const std::exception_ptr& error) const;

  ControllerContext& ctx_;
  std::optional<core::TimerId> timer_;
  std::vector<std::function<void()>> ended_;
};

}  // namespace gbx::ui
