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
  // The next `times` calls of one kind fail with err.
  struct Fault {
    int times = 0;
    int err = 0;

    // The errno the next call fails with, or 0 when it is to work.
    int take() {
      if (times == 0) {
        return 0;
      }
      --times;
      return err;
    }
  };
  struct Armed {
    Fault waits;
    std::function<void()> duringWaitFailure;  // runs inside the failing wait
    Fault reads;
    Fault inits;
    std::vector<int> pausesMs;                   // every pause the watcher took, in order
    std::vector<std::filesystem::path> watched;  // every path a watch was added for, in order
  };

  // The next `times` waits for events fail with err; during the first, `during` runs.
  void failWaits(int err, int times = 1, std::function<void()> during = {}) const {
    state_->update([&](Armed& a) {
      a.waits = Fault{times, err};
      a.duringWaitFailure = std::move(during);
    });
  }
  void failReads(int err) const {
    state_->update([&](Armed& a) { a.reads = Fault{1, err}; });
  }
  void failInits(int err, int times = 1) const {
    state_->update([&](Armed& a) { a.inits = Fault{times, err}; });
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
      if (const int err = takeFault(*state, &Armed::inits)) {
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
        err = a.waits.take();
        if (err != 0) {
          during = std::exchange(a.duringWaitFailure, {});
        }
      });
      if (err == 0) {
        return real.poll(fds, count, timeoutMs);  // outside the lock: it blocks
      }
      if (during) {
        during();
      }
      errno = err;
      return -1;
    };
    calls.read = [state = state_, real](int fd, void* buffer, std::size_t size) -> ssize_t {
      if (const int err = takeFault(*state, &Armed::reads)) {
        errno = err;
        return -1;
      }
      return real.read(fd, buffer, size);
    };
    return calls;
  }

 private:
  static int takeFault(host::test::Observed<Armed>& state, Fault Armed::*fault) {
    int err = 0;
    state.update([&](Armed& a) { err = (a.*fault).take(); });
    return err;
  }

  std::shared_ptr<host::test::Observed<Armed>> state_ = std::make_shared<host::test::Observed<Armed>>();
};

}  // namespace gbx::platform::test
