#pragma once
// EventLoop on the default GLib main context, the loop GTK runs.
#include <memory>
#include <unordered_map>

#include "core/event_loop.hpp"

namespace gbx::core {

class GlibLoop final : public EventLoop {
 public:
  GlibLoop();
  ~GlibLoop() override;
  GlibLoop(const GlibLoop&) = delete;
  GlibLoop& operator=(const GlibLoop&) = delete;

  void post(Callback fn) override;
  TimerId startTimer(std::chrono::milliseconds delay, Callback fn) override;
  void cancelTimer(TimerId id) override;
  [[nodiscard]] std::int64_t now() const override;
  [[nodiscard]] std::int64_t monotonicMs() const override;

  // Timer bookkeeping shared with pending GLib sources (defined in the .cpp).
  struct Timers;

 private:
  std::shared_ptr<Timers> timers_;
};

}  // namespace gbx::core
