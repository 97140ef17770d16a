#pragma once
// EventLoop on the default GLib main context, the loop GTK runs. A posted call
// or a timer that throws is reported through UnhandledErrors; the loop goes on.
#include <memory>
#include <unordered_map>

#include "core/event_loop.hpp"
#include "core/unhandled_errors.hpp"

namespace gbx::core {

class GlibLoop final : public EventLoop {
 public:
  // Reports what escapes a callback to standard error.
  GlibLoop();
  // Reports what escapes a callback to errors, which must outlive the loop.
  explicit GlibLoop(const UnhandledErrors& errors);
  ~GlibLoop() override;
  GlibLoop(const GlibLoop&) = delete;
  GlibLoop& operator=(const GlibLoop&) = delete;

  void post(Callback fn) override;
  TimerId startTimer(std::chrono::milliseconds delay, Callback fn) override;
  void cancelTimer(TimerId id) override;
  [[nodiscard]] std::int64_t now() const override;
  [[nodiscard]] std::int64_t monotonicMs() const override;

  // Dispatches what is due on the default context, first waiting up to
  // longestWait for something to become due. For running the loop by hand once
  // the application's own loop has ended.
  void runOnce(std::chrono::milliseconds longestWait);

  // Timer bookkeeping shared with pending GLib sources (defined in the .cpp).
  struct Timers;

 private:
  std::unique_ptr<UnhandledErrors> ownErrors_;
  const UnhandledErrors* errors_;
  std::shared_ptr<Timers> timers_;
};

}  // namespace gbx::core
