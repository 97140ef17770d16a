// The watcher's latency: from the moment a screenshot file's writer closes it to
// the screenshot-created emission on the watcher thread, over bursts of files
// written as fast as the disk allows. Prints the median, 99th percentile and
// maximum per burst, and whether every file was announced and the kernel's queue
// never overflowed.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "host/watcher/watcher_thread.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Emissions and error lines, as the watcher thread reports them.
class Observations {
 public:
  // The time is taken before the lock, so a wait for the mutex does not add to the latency. A path
  // may be emitted several times, as the rewritten warm-up file can be, so each path keeps a list
  // of times.
  void emitted(const std::string& path) {
    const auto at = Clock::now();
    {
      std::lock_guard lock(mutex_);
      emissions_[path].push_back(at);
    }
    // Notified after the lock is released, so the woken waiter does not run straight into a held
    // mutex.
    changed_.notify_all();
  }
  // Wakes nobody: waitForPaths looks at emissions alone, so an error does not end a wait early.
  void error(const std::string& line) {
    std::lock_guard lock(mutex_);
    errors_.push_back(line);
  }
  // Returns true once each path has at least one emission, and false if the limit passes first.
  // The condition runs with the mutex held and is checked before sleeping, so paths already
  // announced, or an empty list, return at once.
  bool waitForPaths(const std::vector<std::string>& paths, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
      return std::all_of(paths.begin(), paths.end(), [&](const auto& p) { return emissions_.contains(p); });
    });
  }
  // Returns a copy made under the lock, so the caller can walk it without holding the mutex.
  std::map<std::string, std::vector<Clock::time_point>> emissions() {
    std::lock_guard lock(mutex_);
    return emissions_;
  }
  std::vector<std::string> errors() {
    std::lock_guard lock(mutex_);
    return errors_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, std::vector<Clock::time_point>> emissions_;
  std::vector<std::string> errors_;
};

double micros(Clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

double percentile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) {
    return 0;
  }
  const auto index = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
  return sorted[std::min(index, sorted.size() - 1)];
}

// closeStarted is set after the whole payload is written and just before the close, so a latency
// counted from it includes the close call. A short write is treated as a failure.
void writeFile(const std::filesystem::path& path, const std::string& payload,
               Clock::time_point& closeStarted) {
  const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || ::write(fd, payload.data(), payload.size()) != static_cast<ssize_t>(payload.size())) {
    throw std::runtime_error("cannot write " + path.string());
  }
  closeStarted = Clock::now();
  ::close(fd);
}

bool runBurst(const std::filesystem::path& desktop, int round, int files, std::size_t fileBytes) {
  auto observations = std::make_shared<Observations>();
  auto stop = gbx::core::makeChannel<gbx::host::StopMessage>();
  gbx::host::WatcherEnvironment environment;
  environment.reportError = [observations](const std::string& line) { observations->error(line); };
  // The thread uses stop, environment and desktop by reference, so it has to be joined before this
  // function returns.
  std::thread watcher([&, observations] {
    auto result = gbx::host::run_watcher_thread(
        [observations](std::string_view, gbx::Json payload) { observations->emitted(payload.at("path")); },
        {desktop}, stop, environment);
    if (!result) {
      std::cerr << "watcher failed: " << result.error() << "\n";
    }
  });

  // The watch is live once a warm-up file is announced; the thread may still be
  // registering the folder when the first ones are written.
  const auto warmup = desktop / ("Screenshot warmup " + std::to_string(round) + ".png");
  bool live = false;
  // A file written before the folder is registered raises no event, so the same file is written
  // again on each attempt. 500 attempts of 20 ms give the watcher about 10 s to come up.
  for (int attempt = 0; attempt < 500 && !live; ++attempt) {
    Clock::time_point ignored;
    writeFile(warmup, "x", ignored);
    live = observations->waitForPaths({warmup.string()}, std::chrono::milliseconds(20));
  }
  if (!live) {
    std::cerr << "the watcher never announced the warm-up file\n";
    // Destroying a thread that is still joinable ends the program, so this early return also stops
    // and joins the watcher.
    stop->send({});
    watcher.join();
    return false;
  }

  const std::string payload(fileBytes, 'p');
  std::vector<std::string> paths;
  // Sized up front so that entry i belongs to paths[i], which the latency loop below relies on.
  std::vector<Clock::time_point> closeStarted(static_cast<std::size_t>(files));
  for (int i = 0; i < files; ++i) {
    const auto path = desktop / ("Screenshot " + std::to_string(round) + "-" + std::to_string(i) + ".png");
    writeFile(path, payload, closeStarted[static_cast<std::size_t>(i)]);
    paths.push_back(path.string());
  }
  // The wait comes before the stop message, so the watcher is still running while late
  // announcements come in.
  const bool allAnnounced = observations->waitForPaths(paths, std::chrono::seconds(30));
  stop->send({});
  watcher.join();

  auto emissions = observations->emissions();
  std::vector<double> latencies;
  int announced = 0;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    auto it = emissions.find(paths[i]);
    if (it == emissions.end()) {
      continue;
    }
    ++announced;
    // The first announcement at or after the close began: the one the finished write caused.
    auto after = std::find_if(it->second.begin(), it->second.end(),
                              [&](Clock::time_point t) { return t >= closeStarted[i]; });
    // A file whose emissions all came before its close began counts as announced but gives no
    // sample, so there can be fewer latencies than announced files.
    if (after != it->second.end()) {
      latencies.push_back(micros(*after - closeStarted[i]));
    }
  }
  std::sort(latencies.begin(), latencies.end());
  const auto errors = observations->errors();
  std::cout << "burst " << round << ": " << announced << "/" << files << " announced, " << errors.size()
            << " watch errors, latency median " << percentile(latencies, 0.5) << " us, p99 "
            << percentile(latencies, 0.99) << " us, max " << (latencies.empty() ? 0 : latencies.back())
            << " us\n";
  for (const auto& line : errors) {
    std::cout << "  " << line;
  }
  return allAnnounced && errors.empty();
}

}  // namespace

// Optional arguments are the number of bursts, files per burst and bytes per file, by default 5,
// 1000 and 65536. The exit status is 0 if every burst was fully announced without watch errors;
// latency has no influence on it.
int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  const int files = argc > 2 ? std::atoi(argv[2]) : 1000;
  const std::size_t fileBytes = argc > 3 ? static_cast<std::size_t>(std::atol(argv[3])) : 64 * 1024;
  std::string pattern = (std::filesystem::temp_directory_path() / "gbx-watcher-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::cerr << "mkdtemp failed\n";
    return 1;
  }
  const std::filesystem::path root = pattern;
  const auto desktop = root / "Desktop";
  std::filesystem::create_directories(desktop);
  std::cout << rounds << " bursts of " << files << " files of " << fileBytes << " bytes\n";
  bool ok = true;
  for (int round = 0; round < rounds; ++round) {
    // runBurst stands to the left of && so that later bursts still run after one has failed.
    ok = runBurst(desktop, round, files, fileBytes) && ok;
  }
  std::error_code ec;
  // The error_code form does not throw on a filesystem error, so a failed cleanup leaves the
  // result as it is.
  std::filesystem::remove_all(root, ec);
  return ok ? 0 : 1;
}
