/*
 * Runs the ladder of two builds in alternation, each time in a child process, and prints one
 * Markdown table row per corpus file. The children report through single text lines that are
 * parsed back into LadderRun and LadderWork. Each round also measures this build's separate
 * stages, for the column that sets its wall time against the least possible. A child that fails
 * throws and ends the comparison.
 */
#include "recompress/versus.hpp"

#include <algorithm>
#include <iomanip>
#include <sstream>

#include "recompress/ladder_run.hpp"
#include "recompress/ladder_work.hpp"
#include "recompress/process_stats.hpp"

namespace gbx::bench {
namespace {

// Sorts its own copy, so the caller's order of rounds survives. An even count gives the upper
// middle value: 1, 2, 3, 4 gives 3. The list must not be empty, so at least one round is needed.
double median(std::vector<double> values) {
  std::ranges::sort(values);
  return values[values.size() / 2];
}

std::string fixed(double value, int decimals) {
  std::ostringstream s;
  s << std::fixed << std::setprecision(decimals) << value;
  return s.str();
}

// The order is the one main reads its positional arguments in, and main runs a ladder only when
// there are exactly these four.
std::vector<std::string> ladderArgs(const CorpusFile& file) {
  return {"ladder", file.path.string(), file.type, "shared"};
}

}  // namespace

void compareWithBuild(const std::string& other, const std::vector<CorpusFile>& files, int rounds,
                      const std::vector<std::string>& encoderFlags, std::ostream& out) {
  out << "Medians of " << rounds
      << " rounds; each ladder a fresh process, the other build first in each pair.\n\n"
      << "| image | before wall | after wall | after / before (pairs) | before CPU | after CPU | after / "
         "before "
         "CPU | after peak | least wall | after / least | same bytes |\n"
      << "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|\n";
  for (const CorpusFile& file : files) {
    std::vector<LadderRun> before;
    std::vector<LadderRun> after;
    std::vector<double> least;
    std::vector<double> wallRatios;
    std::vector<double> cpuRatios;
    for (int i = 0; i < rounds; ++i) {
      // The other build gets no encoder flags and runs with its own defaults; the flags go only to
      // this build's children.
      before.push_back(LadderRun::fromLine(runProgram(other, ladderArgs(file))));
      std::vector<std::string> args = ladderArgs(file);
      args.insert(args.end(), encoderFlags.begin(), encoderFlags.end());
      after.push_back(LadderRun::fromLine(runSelf(args)));
      // Divided within the round, so load that slows both runs of a pair largely cancels out. With
      // before 2, 3, 4 and after 1, 3, 3 the ratios are 0.5, 1 and 0.75, median 0.75, while the
      // ratio of the two medians would be 1.
      wallRatios.push_back(after.back().wallSeconds / before.back().wallSeconds);
      cpuRatios.push_back(after.back().cpuSeconds / before.back().cpuSeconds);
      std::vector<std::string> work = {"work", file.path.string()};
      work.insert(work.end(), encoderFlags.begin(), encoderFlags.end());
      least.push_back(LadderWork::fromLine(runSelf(work)).leastWallOnTwoCores());
    }
    auto values = [](const std::vector<LadderRun>& runs, auto field) {
      std::vector<double> picked;
      for (const LadderRun& r : runs) {
        picked.push_back(field(r));
      }
      return picked;
    };
    auto wall = [](const LadderRun& r) { return r.wallSeconds; };
    auto cpu = [](const LadderRun& r) { return r.cpuSeconds; };
    auto peak = [](const LadderRun& r) { return static_cast<double>(r.peakKiB) / 1024.0; };
    // Compares every run of one build with every run of the other, so a single differing hash,
    // name or type in one round turns the answer to NO.
    const bool same = std::ranges::all_of(after, [&](const LadderRun& a) {
      return std::ranges::all_of(before, [&](const LadderRun& b) {
        return a.sentHash == b.sentHash && a.sentName == b.sentName && a.sentType == b.sentType;
      });
    });
    // Kept for two columns: the last ratio divides this median by the median of least, not round
    // by round.
    const double afterWall = median(values(after, wall));
    out << "| " << file.label << " | " << fixed(median(values(before, wall)), 3) << " s | "
        << fixed(afterWall, 3) << " s | " << fixed(median(wallRatios), 3) << " | "
        << fixed(median(values(before, cpu)), 3) << " s | " << fixed(median(values(after, cpu)), 3) << " s | "
        << fixed(median(cpuRatios), 3) << " | " << fixed(median(values(after, peak)), 0) << " MiB | "
        << fixed(median(least), 3) << " s | " << fixed(afterWall / median(least), 3) << " | "
        << (same ? "yes" : "NO") << " |\n";
    // Shows each finished row at once, and keeps it visible if a later file throws.
    out.flush();
  }
}

}  // namespace gbx::bench
