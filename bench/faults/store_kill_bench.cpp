// kill -9 at random moments while the upload history and the preferences are
// being saved, many times over, with the figures the README records.
//
//   store_kill_bench [kills] [seed]   (defaults: 1000 kills, seed 1)
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "faults/kill_harness.hpp"

// Exits 0 when the report lists no problems and 1 otherwise, so a script can go by the exit code
// alone.
int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  gbx::bench::KillLoopOptions options;
  options.saver = GBX_STORE_SAVER;
  // An argument that does not start with a number reads as 0 here, so "abc" asks for 0 kills
  // rather than the default.
  options.kills = argc > 1 ? std::atoi(argv[1]) : 1000;
  options.seed = argc > 2 ? static_cast<std::uint32_t>(std::atoi(argv[2])) : 1;
  // The process id in the name keeps two benches running at the same time out of each other's
  // folder.
  const fs::path root = fs::temp_directory_path() / ("store-kill-bench-" + std::to_string(::getpid()));
  options.dataDir = root / "data";
  const auto report = gbx::bench::runKillLoop(options);

  std::printf("kills                         %d (%d aimed at a write in progress)\n", report.kills,
              report.triggeredKills);
  std::printf("saves that reached the disk   ledger %lld, preferences %lld\n",
              static_cast<long long>(report.ledgerSaves), static_cast<long long>(report.prefsSaves));
  std::printf("ledger after a kill           last confirmed save %d, the one in progress %d\n",
              report.ledgerOld, report.ledgerNew);
  std::printf("preferences after a kill      last confirmed save %d, the one in progress %d\n",
              report.prefsOld, report.prefsNew);
  std::printf("kills that left a temp file   %d\n", report.leftTemporary);
  std::printf("most temp files at once       %zu\n", report.mostTemporaries);
  std::printf("problems                      %zu\n", report.problems.size());
  // At most 20 problems are spelled out; with 35 of them the count above still says 35.
  for (std::size_t i = 0; i < report.problems.size() && i < 20; ++i) {
    std::printf("  %s\n", report.problems[i].c_str());
  }
  std::printf("wall time                     %.1f s\n", report.seconds);
  // The folder goes even when problems were found, so the printed lines are what remains of a
  // failed run.
  fs::remove_all(root);
  return report.problems.empty() ? 0 : 1;
}
