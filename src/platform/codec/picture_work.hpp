#pragma once
// Counts the picture jobs running (decodes, resizes, encodes, thumbnails) and,
// when the last one ends, gives the heap's free pages back to the system.
// A 5K screenshot allocates and frees tens of MiB on the worker threads; glibc
// keeps freed pages in those threads' arenas, so without this the program
// would stay about 50 MiB larger for the rest of its run after showing a queue
// of 250 thumbnails or a burst of uploads.
#include <atomic>
#include <functional>
#include <utility>

namespace gbx::platform {

// Returns every free page of every malloc arena to the system (malloc_trim).
void releaseFreeHeap();

class PictureWork {
 public:
  // release runs on the thread whose job ends last, never under a lock.
  explicit PictureWork(std::function<void()> release = releaseFreeHeap) : release_(std::move(release)) {}
  PictureWork(const PictureWork&) = delete;
  PictureWork& operator=(const PictureWork&) = delete;

  // One job, running from begin() until it is destroyed.
  class [[nodiscard]] Running {
   public:
    explicit Running(PictureWork& work) : work_(&work) {}
    Running(Running&& other) noexcept : work_(std::exchange(other.work_, nullptr)) {}
    Running& operator=(Running&&) = delete;
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
    ~Running() {
      if (work_ != nullptr) {
        work_->end();
      }
    }

   private:
    PictureWork* work_;
  };

  Running begin() {
    running_.fetch_add(1, std::memory_order_relaxed);
    return Running(*this);
  }

 private:
  void end() {
    // A job that starts while the last one releases only costs that job a
    // little time: releasing never frees memory still in use.
    if (running_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      release_();
    }
  }

  std::function<void()> release_;
  std::atomic<unsigned> running_{0};
};

}  // namespace gbx::platform
