#pragma once
// The real inotify calls with failures a test arms: the next waits for events,
// the next reads or the next instance creations fail with a chosen errno. The
// pauses between failures are recorded and pass at once, so a test never sleeps.
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "platform/watch/inotify_calls.hpp"
#include "watch_probes.hpp"

namespace gbx::platform::test {

class FaultyInotifyCalls {
 public:
  struct Armed {
    int waitFailures = 0;
    int waitErrno = 0;
    std::function<void()> duringWaitFailure;  // runs inside the failing wait
    int readFailures = 0;
    int readErrno = 0;
    int initFailures = 0;
    int initErrno = 0;
    std::vector<int> pausesMs;                   // every pause the watcher took, in order
    std::vector<std::filesystem::path> watched;  // every path a watch was added for, in order
  };

  // The next `times` waits for events fail with err; during the first, `during` runs.
  void failWaits(int err, int times = 1, std::function<void()> during = {}) const {
    state_->update([&](Armed& a) {
      a.waitFailures = times;
      a.waitErrno = err;
      a.duringWaitFailure = std::move(during);
    });
  }
  void failReads(int err) const {
    state_->update([&](Armed& a) {
      a.readFailures = 1;
      a.readErrno = err;
    });
  }
  void failInits(int err, int times = 1) const {
    state_->update([&](Armed& a) {
      a.initFailures = times;
      a.initErrno = err;
    });
  }
  [[nodiscard]] std::vector<int> pauses() const {
    return state_->read([](Armed& a) { return a.pausesMs; });
  }
  // Until a watch has been added for path `times` times (by any instance).
  bool waitUntilWatched(const std::filesystem::path& path, int times) const {
    return state_->waitUntil(
        [&](Armed& a) { return std::count(a.watched.begin(), a.watched.end(), path) >= times; });
  }
  bool waitForPauses(std::size_t n) const {
    return state_->waitUntil([n](Armed& a) { return a.pausesMs.size() >= n; });
  }

  [[nodiscard]] InotifyCalls calls() const {
    InotifyCalls calls;
    const InotifyCalls real;
    calls.init = [state = state_, real](int flags) {
      int err = 0;
      state->update([&](Armed& a) {
        if (a.initFailures > 0) {
          --a.initFailures;
          err = a.initErrno;
        }
      });
      if (err != 0) {
        errno = err;
        return -1;
      }
      return real.init(flags);
    };
    calls.addWatch = [state = state_, real](int fd, const char* path, std::uint32_t mask) {
      const int wd = real.addWatch(fd, path, mask);
      if (wd >= 0) {
        state->update([&](Armed& a) { a.watched.emplace_back(path); });
      }
      return wd;
    };
    calls.poll = [state = state_, real](pollfd* fds, nfds_t count, int timeoutMs) {
      if (count == 1) {
        // A pause: recorded, and over at once.
        state->update([&](Armed& a) { a.pausesMs.push_back(timeoutMs); });
        return 0;
      }
      int err = 0;
      std::function<void()> during;
      state->update([&](Armed& a) {
        if (a.waitFailures > 0) {
          --a.waitFailures;
          err = a.waitErrno;
          during = std::exchange(a.duringWaitFailure, {});
        }
      });
      if (err == 0) {
        return real.poll(fds, count, timeoutMs);
      }
      if (during) {
        during();
      }
      errno = err;
      return -1;
    };
    calls.read = [state = state_, real](int fd, void* buffer, std::size_t size) -> ssize_t {
      int err = 0;
      state->update([&](Armed& a) {
        if (a.readFailures > 0) {
          --a.readFailures;
          err = a.readErrno;
        }
      });
      if (err != 0) {
        errno = err;
        return -1;
      }
      return real.read(fd, buffer, size);
    };
    return calls;
  }

 private:
  std::shared_ptr<host::test::Observed<Armed>> state_ = std::make_shared<host::test::Observed<Armed>>();
};

}  // namespace gbx::platform::test
