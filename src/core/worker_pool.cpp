#include "core/worker_pool.hpp"

#include <algorithm>

namespace gbx::core {

WorkerPool::WorkerPool(unsigned threads, ThreadPriority priority) {
  if (threads == 0) {
    threads = std::max(2U, std::thread::hardware_concurrency());
  }
  threads_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) {
    threads_.emplace_back([this, priority] { run(priority); });
  }
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  cv_.notify_all();
  threads_.clear();  // joins
}

void WorkerPool::submit(Callback job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  cv_.notify_one();
}

void WorkerPool::run(ThreadPriority priority) {
  if (priority == ThreadPriority::Background) {
    // Refused only where the system forbids it (a seccomp filter, say); the jobs
    // then run at normal priority, which costs the page's answers, not the work.
    (void)enterBackgroundPriority();
  }
  while (true) {
    Callback job;
    {
      std::unique_lock lock(mutex_);
      cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) {
        return;
      }
      job = std::move(jobs_.front());
      jobs_.pop_front();
      ++running_;
    }
    job();
    job = nullptr;
    std::lock_guard lock(mutex_);
    --running_;
  }
}

bool WorkerPool::idle() const {
  std::lock_guard lock(mutex_);
  return jobs_.empty() && running_ == 0;
}

}  // namespace gbx::core
