#pragma once
// runEachOnWorkers(): runs a list of jobs on the worker pool, side by side, and
// resumes the awaiting task on the loop once every one has finished, with their
// results in the order of the list. Jobs start in the order given, so list the
// longest first. The first exception of the list, if any, is rethrown.
//
// The awaiter is a named object on purpose: GCC 12 miscompiles co_await on a
// braced temporary awaiter that owns a shared_ptr (the count drops twice).
#include <atomic>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/event_loop.hpp"
#include "core/task.hpp"
#include "core/worker_pool.hpp"

namespace gbx::platform {

namespace detail {

template <typename T>
struct JobBatch {
  std::vector<std::move_only_function<T()>> jobs;
  std::vector<std::optional<T>> results;
  std::vector<std::exception_ptr> errors;
  std::atomic<std::size_t> remaining{0};
  std::coroutine_handle<> waiting;
};

template <typename T>
class BatchAwaiter {
 public:
  BatchAwaiter(core::WorkerPool& pool, core::EventLoop& loop, std::shared_ptr<JobBatch<T>> batch)
      : pool_(pool), loop_(loop), batch_(std::move(batch)) {}

  [[nodiscard]] bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> awaiting) {
    batch_->waiting = awaiting;
    core::EventLoop* loop = &loop_;
    for (std::size_t i = 0; i < batch_->jobs.size(); ++i) {
      pool_.submit([batch = batch_, i, loop] {
        try {
          batch->results[i].emplace(batch->jobs[i]());
        } catch (...) {
          batch->errors[i] = std::current_exception();
        }
        batch->jobs[i] = nullptr;  // free what the job captured as soon as it is done
        if (batch->remaining.fetch_sub(1, std::memory_order_acq_rel) == 1) {
          loop->post([batch] { batch->waiting.resume(); });
        }
      });
    }
  }
  void await_resume() const noexcept {}

 private:
  core::WorkerPool& pool_;
  core::EventLoop& loop_;
  std::shared_ptr<JobBatch<T>> batch_;
};

}  // namespace detail

template <typename T>
core::Task<std::vector<T>> runEachOnWorkers(core::WorkerPool& pool, core::EventLoop& loop,
                                            std::vector<std::move_only_function<T()>> jobs) {
  const std::size_t count = jobs.size();
  auto batch = std::make_shared<detail::JobBatch<T>>();
  batch->jobs = std::move(jobs);
  batch->results.resize(count);
  batch->errors.resize(count);
  batch->remaining = count;
  if (count > 0) {
    detail::BatchAwaiter<T> allDone(pool, loop, batch);
    co_await allDone;
  }
  std::vector<T> results;
  results.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (batch->errors[i]) {
      std::rethrow_exception(batch->errors[i]);
    }
    results.push_back(std::move(*batch->results[i]));
  }
  co_return results;
}

// One job on the pool; its result, or its exception rethrown, back on the loop.
template <typename T>
core::Task<T> runOnPool(core::WorkerPool& pool, core::EventLoop& loop, std::move_only_function<T()> job) {
  std::vector<std::move_only_function<T()>> jobs;
  jobs.push_back(std::move(job));
  std::vector<T> results = co_await runEachOnWorkers(pool, loop, std::move(jobs));
  co_return std::move(results.front());
}

}  // namespace gbx::platform
