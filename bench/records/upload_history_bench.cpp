// The cost of one upload-history write on a full ledger (5,000 entries), end to
// end: the change in memory, the prune, the whole-file write, fsync and rename.
// Wall time is the whole write; CPU time is what the loop thread spends on it.
// Set TMPDIR to measure on a particular disk.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "core/spawn.hpp"
#include "core/virtual_loop.hpp"
#include "core/worker_pool.hpp"
#include "ui/records/history_rules.hpp"
#include "ui/records/upload_history.hpp"

namespace {

namespace fs = std::filesystem;
using gbx::Json;

class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (fs::temp_directory_path() / "gbx-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  [[nodiscard]] const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string screenshotPath(std::size_t i) {
  return "/home/someone/Desktop/Screenshot from 2024-05-" + std::to_string(1 + i % 28) + " 10-" +
         std::to_string(i % 60) + "-" + std::to_string(i) + ".png";
}

// A ledger as a long-running install would have it: full, every entry recent.
void seedFullLedger(const fs::path& file, std::int64_t now) {
  Json byPath = Json::object();
  for (std::size_t i = 0; i < gbx::ui::kHistoryMaxEntries; ++i) {
    const auto at = now - static_cast<std::int64_t>(i) * 60'000;
    byPath[gbx::ui::historyKey(screenshotPath(i))] = {{"filePath", screenshotPath(i)},
                                                      {"status", "uploaded"},
                                                      {"uploadedAt", at},
                                                      {"lastAttemptAt", at},
                                                      {"attempts", 1}};
  }
  std::ofstream(file) << Json{{"uploadHistory", {{"version", 1}, {"byPath", byPath}}}}.dump();
}

template <typename T>
void runToEnd(gbx::core::VirtualLoop& loop, gbx::core::Task<T> task) {
  bool done = false;
  gbx::core::spawn([](gbx::core::Task<T> t, bool& finished) -> gbx::core::Task<void> {
    co_await t;
    finished = true;
  }(std::move(task), done));
  if (!loop.runUntil([&] { return done; })) {
    throw std::runtime_error("operation did not complete");
  }
}

void BM_MarkUploadedOnFullLedger(benchmark::State& state) {
  ScratchDir dir;
  gbx::core::VirtualLoop loop;
  gbx::core::WorkerPool pool(2);
  const fs::path file = dir.path() / "upload-history.json";
  seedFullLedger(file, loop.now());
  gbx::ui::UploadHistory history(loop, pool, dir.path());
  runToEnd(loop, history.isUploaded("warm-up: opens the ledger"));

  std::size_t i = 0;
  std::uintmax_t bytes = 0;
  for (auto _ : state) {
    // An existing path: the ledger stays at 5,000 entries, as it would in use.
    runToEnd(loop, history.markUploaded(screenshotPath(i++ % gbx::ui::kHistoryMaxEntries)));
    bytes += fs::file_size(file);
  }
  state.counters["bytes_per_write"] =
      benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
  state.counters["writes_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MarkUploadedOnFullLedger)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenFullLedger(benchmark::State& state) {
  ScratchDir dir;
  gbx::core::VirtualLoop loop;
  gbx::core::WorkerPool pool(2);
  seedFullLedger(dir.path() / "upload-history.json", loop.now());
  for (auto _ : state) {
    gbx::ui::UploadHistory history(loop, pool, dir.path());
    runToEnd(loop, history.getUploadStats());
  }
}
BENCHMARK(BM_OpenFullLedger)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
