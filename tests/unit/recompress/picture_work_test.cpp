/*
 * Checks a counter of running jobs that calls a release function whenever the count falls back to
 * zero. begin() returns a token whose destruction ends the job, so the tests steer the count
 * through token lifetimes: overlapping, one after another, moved, and on several threads.
 */
#include "platform/codec/picture_work.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

namespace gbx::platform {
namespace {

struct CountingWork {
  // Declared before work, whose callback writes to it through this. The struct must therefore stay
  // where it was built.
  int releases = 0;
  PictureWork work{[this] { ++releases; }};
};

TEST(PictureWorkTest, ReleasesOnlyWhenTheLastOverlappingJobEnds) {
  CountingWork counted;
  std::optional<PictureWork::Running> first(counted.work.begin());
  std::optional<PictureWork::Running> second(counted.work.begin());
  first.reset();
  EXPECT_EQ(counted.releases, 0) << "a job is still running";
  second.reset();
  EXPECT_EQ(counted.releases, 1);
}

TEST(PictureWorkTest, EachJobAloneReleasesWhenItEnds) {
  CountingWork counted;
  for (int i = 0; i < 3; ++i) {
    const PictureWork::Running job = counted.work.begin();
  }
  EXPECT_EQ(counted.releases, 3);
}

TEST(PictureWorkTest, AMovedJobEndsOnce) {
  CountingWork counted;
  {
    PictureWork::Running job = counted.work.begin();
    // Two tokens are destroyed at the end of this block, but the moved-from one no longer stands
    // for a job.
    const PictureWork::Running moved(std::move(job));
  }
  EXPECT_EQ(counted.releases, 1);
  const PictureWork::Running next = counted.work.begin();
  EXPECT_EQ(counted.releases, 1) << "the count went back to zero, not below it";
}

TEST(PictureWorkTest, JobsOnManyThreadsLeaveTheCountAtZero) {
  std::atomic<int> releases = 0;
  PictureWork work([&] { releases.fetch_add(1); });
  {
    // Destroying the vector joins the threads, so all 4000 jobs have ended before the releases are
    // read.
    std::vector<std::jthread> threads;
    threads.reserve(4);
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&work] {
        for (int i = 0; i < 1000; ++i) {
          const PictureWork::Running job = work.begin();
        }
      });
    }
  }
  // How often the count touches zero depends on how the threads interleave, so only the lower
  // bound is certain.
  EXPECT_GE(releases.load(), 1);
  const int before = releases.load();
  { const PictureWork::Running job = work.begin(); }
  EXPECT_EQ(releases.load(), before + 1) << "every job that began also ended";
}

}  // namespace
}  // namespace gbx::platform
