#pragma once
// A small pool of threads for CPU-bound or blocking work (image codecs, whole-file
// reads). runOnWorker() runs a function there and resumes the awaiting task on
// the loop with its result or its exception. A background pool's threads run
// below the main thread (see thread_priority.hpp).
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <type_traits>
#include <variant>
#include <vector>

#include "core/event_loop.hpp"
#include "core/resume_on_loop.hpp"
#include "core/task.hpp"
#include "core/thread_priority.hpp"
#include "core/work_in_flight.hpp"

namespace gbx::core {

class WorkerPool {
 public:
  // threads == 0 means one per hardware thread, at least two.
  explicit WorkerPool(unsigned threads = 0, ThreadPriority priority = ThreadPriority::Normal);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues a job; jobs start in the order they were submitted.
  void submit(Callback job);
  [[nodiscard]] unsigned size() const { return static_cast<unsigned>(threads_.size()); }
  // No job is queued or running (a finished job has posted its result by then).
  [[nodiscard]] bool idle() const;

  // Work handed to the pool that the program lets finish before it exits (the
  // stores' saves, from the moment they are asked for until the file holds them).
  [[nodiscard]] WorkInFlight& finishBeforeExit() { return finishBeforeExit_; }

 private:
  void run(ThreadPriority priority);

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Callback> jobs_;
  unsigned running_ = 0;
  bool stopping_ = false;
  WorkInFlight finishBeforeExit_;
  std::vector<std::jthread> threads_;
};

template <typename F>
auto runOnWorker(WorkerPool& pool, EventLoop& loop, F fn) -> Task<std::invoke_result_t<F&>> {
  using R = std::invoke_result_t<F&>;
  using Stored = std::conditional_t<std::is_void_v<R>, std::monostate, R>;
  using Outcome = std::variant<std::exception_ptr, Stored>;
  Outcome outcome = co_await awaitCallback<Outcome>(loop, [&](Resolver<Outcome> resolve) {
    pool.submit([&fn, resolve = std::move(resolve)]() mutable {
      try {
        if constexpr (std::is_void_v<R>) {
          fn();
          resolve(Outcome{std::in_place_index<1>});
        } else {
          resolve(Outcome{std::in_place_index<1>, fn()});
        }
      } catch (...) {
        resolve(Outcome{std::in_place_index<0>, std::current_exception()});
      }
    });
  });
  if (outcome.index() == 0) {
    std::rethrow_exception(std::get<0>(outcome));
  }
  if constexpr (!std::is_void_v<R>) {
    co_return std::move(std::get<1>(outcome));
  }
}

}  // namespace gbx::core
