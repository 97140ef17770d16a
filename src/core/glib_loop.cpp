/*
 * Runs callbacks on GLib's default main context, each wrapped in a heap record that GLib owns once
 * its source is added. Posted calls and timers share one priority, and both run through guarded
 * with the loop's error handler. Timers are also listed by id, so that cancelling or destroying
 * the loop can remove their sources.
 */
#include "core/glib_loop.hpp"

#include <glib.h>

#include <iostream>

namespace gbx::core {

// Timer bookkeeping shared with the pending GLib sources, so a timer that fires
// after the loop object is gone finds nothing to clean up instead of freed memory.
struct GlibLoop::Timers {
  // Starts at 1, so 0 is never handed out as an id.
  TimerId next = 1;
  std::unordered_map<TimerId, guint> sources;
};

namespace {

struct PostedCall {
  const UnhandledErrors* errors;
  Callback fn;
};

struct TimerCall {
  const UnhandledErrors* errors;
  std::weak_ptr<GlibLoop::Timers> timers;
  TimerId id;
  Callback fn;
};

}  // namespace

GlibLoop::GlibLoop()
    : ownErrors_(std::make_unique<UnhandledErrors>(std::cerr)),
      errors_(ownErrors_.get()),
      timers_(std::make_shared<Timers>()) {}

// The caller keeps ownership of errors, which must outlive the loop and its queued calls.
GlibLoop::GlibLoop(const UnhandledErrors& errors) : errors_(&errors), timers_(std::make_shared<Timers>()) {}

GlibLoop::~GlibLoop() {
  for (const auto& [id, source] : timers_->sources) {
    g_source_remove(source);
  }
}

void GlibLoop::post(Callback fn) {
  auto call = std::make_unique<PostedCall>(PostedCall{errors_, std::move(fn)});
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* posted = static_cast<PostedCall*>(data);
        guarded(*posted->errors, posted->fn);
        // Removing the source triggers the destroy callback below, which frees the record; a
        // source removed before it runs is freed the same way.
        return G_SOURCE_REMOVE;
      },
      call.release(), [](gpointer data) { std::unique_ptr<PostedCall>(static_cast<PostedCall*>(data)); });
}

TimerId GlibLoop::startTimer(std::chrono::milliseconds delay, Callback fn) {
  const TimerId id = timers_->next++;
  auto call = std::make_unique<TimerCall>(TimerCall{errors_, timers_, id, std::move(fn)});
  // A negative delay counts as zero: -5 ms fires on the next turn.
  const auto interval = static_cast<guint>(std::max<std::int64_t>(0, delay.count()));
  const guint source = g_timeout_add_full(
      G_PRIORITY_DEFAULT, interval,
      [](gpointer data) -> gboolean {
        auto* timer = static_cast<TimerCall*>(data);
        if (auto timers = timer->timers.lock()) {
          // The id is forgotten before fn runs, so fn can cancel its own timer harmlessly.
          timers->sources.erase(timer->id);
        }
        guarded(*timer->errors, timer->fn);
        return G_SOURCE_REMOVE;
      },
      call.release(), [](gpointer data) { std::unique_ptr<TimerCall>(static_cast<TimerCall*>(data)); });
  timers_->sources.emplace(id, source);
  return id;
}

void GlibLoop::cancelTimer(TimerId id) {
  auto it = timers_->sources.find(id);
  if (it == timers_->sources.end()) {
    return;
  }
  g_source_remove(it->second);
  timers_->sources.erase(it);
}

void GlibLoop::runOnce(std::chrono::milliseconds longestWait) {
  // A timer that only ends the wait, so that it lasts no longer than asked.
  GSource* wake = g_timeout_source_new(static_cast<guint>(std::max<std::int64_t>(0, longestWait.count())));
  g_source_set_callback(
      wake, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
  g_source_attach(wake, nullptr);
  // Blocks until some source is ready, wake at the latest.
  g_main_context_iteration(nullptr, TRUE);
  g_source_destroy(wake);
  g_source_unref(wake);
}

std::int64_t GlibLoop::now() const {
  // GLib counts microseconds: 1,500,000 becomes 1,500 ms.
  return g_get_real_time() / 1000;
}

std::int64_t GlibLoop::monotonicMs() const {
  return g_get_monotonic_time() / 1000;
}

}  // namespace gbx::core
