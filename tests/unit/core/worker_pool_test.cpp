// A worker pool's threads run at the priority it was made with, every one of them.
#include "core/worker_pool.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <latch>
#include <mutex>
#include <vector>

#include "core/thread_priority.hpp"

namespace gbx::core {
namespace {

// The nice value of each of the pool's threads: one job per thread, each held
// until all of them have started, so no thread runs two.
std::vector<int> niceOfEachThread(WorkerPool& pool) {
  const auto threads = static_cast<std::ptrdiff_t>(pool.size());
  std::latch started(threads);
  std::latch done(threads);
  std::mutex mutex;
  std::vector<int> nices;
  for (std::ptrdiff_t i = 0; i < threads; ++i) {
    pool.submit([&] {
      {
        std::lock_guard lock(mutex);
        nices.push_back(currentThreadNice());
      }
      started.arrive_and_wait();
      done.count_down();
    });
  }
  done.wait();
  return nices;
}

TEST(WorkerPoolPriority, EachThreadRunsAtThePriorityOfItsPool) {
  const int programNice = currentThreadNice();
  struct Case {
    ThreadPriority priority;
    int expectedNice;
  };
  for (const Case& c : {Case{ThreadPriority::Normal, programNice},
                        Case{ThreadPriority::Background, std::max(programNice, kBackgroundNice)}}) {
    WorkerPool pool(3, c.priority);
    EXPECT_EQ(niceOfEachThread(pool), std::vector<int>(3, c.expectedNice));
  }
  EXPECT_EQ(currentThreadNice(), programNice) << "the thread that made the pools keeps its priority";
}

TEST(WorkerPoolPriority, ThreadsABackgroundWorkerStartsInheritItsPriority) {
  WorkerPool pool(1, ThreadPriority::Background);
  std::latch done(1);
  int helperNice = -100;
  pool.submit([&] {
    std::jthread([&] { helperNice = currentThreadNice(); }).join();
    done.count_down();
  });
  done.wait();
  EXPECT_EQ(helperNice, std::max(currentThreadNice(), kBackgroundNice));
}

TEST(ThreadPriority, AThreadAlreadyLowerStaysWhereItIs) {
  std::jthread([] {
    // Below background priority already (a thread of a program started with nice 15).
    const int lower = std::max(currentThreadNice(), kBackgroundNice + 5);
    ASSERT_EQ(::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), lower), 0);
    ASSERT_TRUE(enterBackgroundPriority().has_value());
    EXPECT_EQ(currentThreadNice(), lower);
  }).join();
}

}  // namespace
}  // namespace gbx::core
