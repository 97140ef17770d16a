// The records on disk survive a kill at any moment: a saving child process is
// killed again and again (bench/faults runs the same loop 1,000 times), and
// temporary files that killed runs leave behind do not pile up.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "core/spawn.hpp"
#include "core/virtual_loop.hpp"
#include "core/worker_pool.hpp"
#include "faults/kill_harness.hpp"
#include "platform/store/durable_file.hpp"
#include "platform/store/json_file_store.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace gbx::test {
namespace {

namespace fs = std::filesystem;

TEST(StoreCrash, EveryKillLeavesFilesThatHoldTheLastOrTheNextSaveAndNoPileOfTemporaries) {
  TempDir dir;
  bench::KillLoopOptions options;
  options.saver = GBX_STORE_SAVER;
  options.dataDir = dir / "data";
  options.kills = 60;
  options.seed = 14;
  options.entries = 500;
  const auto report = bench::runKillLoop(options);

  for (const auto& problem : report.problems) {
    ADD_FAILURE() << problem;
  }
  EXPECT_EQ(report.kills, 60);
  EXPECT_GT(report.ledgerSaves, 0);
  EXPECT_GT(report.prefsSaves, 0);
  // Kills aimed at writes do land inside them, so the loop tests what it claims to.
  EXPECT_GE(report.leftTemporary, 1);
  // Only the temporary files of the run just killed: the next run clears them.
  EXPECT_LE(report.mostTemporaries, 2U);
}

// The id of a process that has ended (and been reaped).
pid_t endedProcessId() {
  pid_t pid = -1;
  char program[] = "/bin/true";
  char* argv[] = {program, nullptr};
  if (::posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0) {
    throw std::runtime_error("cannot start /bin/true");
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return pid;
}

TEST(StoreCrash, OpeningAStoreRemovesOnlyTheTemporaryFilesOfEndedRuns) {
  TempDir dir;
  const fs::path data = dir / "data";
  fs::create_directories(data);
  const std::string ended = std::to_string(endedProcessId());
  const std::vector<std::string> names = {
      "store.json.tmp-" + ended,                        // a killed run's: removed
      "store.json.tmp-" + std::to_string(::getpid()),   // this run's own: kept
      "store.json.tmp-" + std::to_string(::getppid()),  // a running process's: kept
      "other.json.tmp-" + ended,                        // another store's: its own open clears it
      "store.json.tmp-12ab",                            // not a temporary name: kept
      "store.json.tmp-",                                // kept
  };
  for (const auto& name : names) {
    std::ofstream(data / name) << "partial";
  }
  fs::create_symlink(dir / "elsewhere", data / ("store.json.tmp-" + std::to_string(endedProcessId())));
  std::ofstream(dir / "elsewhere") << "not ours";

  core::VirtualLoop loop;
  core::WorkerPool pool(1);
  bool opened = false;
  core::spawn([](core::VirtualLoop& l, core::WorkerPool& p, fs::path d, bool& done) -> core::Task<void> {
    auto store = co_await platform::JsonFileStore::open(l, p, d, "store.json");
    done = store.has_value();
  }(loop, pool, data, opened));
  ASSERT_TRUE(loop.runUntil([&] { return opened; }));

  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(data)) {
    left.push_back(entry.path().filename().string());
  }
  std::sort(left.begin(), left.end());
  std::vector<std::string> expected(names.begin() + 1, names.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
  EXPECT_TRUE(fs::exists(dir / "elsewhere")) << "a link is removed, never what it points to";
}

}  // namespace
}  // namespace gbx::test
