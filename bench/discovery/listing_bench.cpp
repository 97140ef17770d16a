// The cost of one list_recent_screenshots call over a Desktop of 10,000 entries,
// 3,000 of them screenshots spread over the last 30 days.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "host/discovery/recent_screenshots.hpp"

namespace {

using gbx::host::FileTime;

// A temporary Desktop filled once for all benchmarks and removed afterwards.
class BenchDesktop {
 public:
  BenchDesktop(int qualifying, int others) {
    std::string pattern = (std::filesystem::temp_directory_path() / "gbx-listing-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("mkdtemp failed");
    }
    root_ = pattern;
    std::filesystem::create_directories(desktop());
    const FileTime now = FileTime::now();
    constexpr std::int64_t kThirtyDays = 30LL * 24 * 3600;
    for (int i = 0; i < qualifying; ++i) {
      make("Screenshot 2024-05-01 at 10.22." + std::to_string(i) + ".png",
           FileTime{now.seconds - (kThirtyDays * i) / qualifying, (i * 7919L) % 1'000'000'000L});
    }
    // Names that are rejected at each step: extension, word, hidden.
    const char* const kOtherPatterns[] = {"IMG_%d.png", "notes %d.txt", ".Screenshot %d.png",
                                          "Screenshot %d.heic", "photo %d.jpg"};
    for (int i = 0; i < others; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, kOtherPatterns[i % 5], i);
      make(name, now);
    }
  }
  ~BenchDesktop() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  BenchDesktop(const BenchDesktop&) = delete;
  BenchDesktop& operator=(const BenchDesktop&) = delete;

  [[nodiscard]] std::filesystem::path desktop() const { return root_ / "Desktop"; }

 private:
  void make(const std::string& name, FileTime time) {
    const auto path = desktop() / name;
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
      throw std::runtime_error("cannot create " + path.string());
    }
    const timespec times[2] = {{time.seconds, time.nanoseconds}, {time.seconds, time.nanoseconds}};
    ::futimens(fd, times);
    ::close(fd);
  }

  std::filesystem::path root_;
};

void runListing(benchmark::State& state, const std::filesystem::path& desktop,
                gbx::host::RecentScreenshotQuery query) {
  std::size_t listed = 0;
  for (auto _ : state) {
    auto result = gbx::host::list_recent_screenshots({desktop}, query, FileTime::now());
    if (!result) {
      state.SkipWithError(result.error().c_str());
      return;
    }
    listed = result->size();
    benchmark::DoNotOptimize(result);
  }
  state.counters["listed"] = static_cast<double>(listed);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const BenchDesktop desktop(3000, 7000);
  // What the backlog scan asks for: 250 items from the last 168 hours (about 700 qualify).
  benchmark::RegisterBenchmark("list_recent_screenshots/backlog_query", runListing, desktop.desktop(),
                               gbx::host::RecentScreenshotQuery{250, 168})
      ->Unit(benchmark::kMillisecond);
  // The widest query: every one of the 3,000 screenshots is inside the window.
  benchmark::RegisterBenchmark("list_recent_screenshots/widest_query", runListing, desktop.desktop(),
                               gbx::host::RecentScreenshotQuery{2000, 2160})
      ->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
