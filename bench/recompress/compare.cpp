/*
 * Runs the naive and the shared ladder in turn on each corpus file, reads each child's single line
 * of output back into a record, and writes the medians as Markdown tables. Each round also takes
 * one run of the ladder's separate steps, from which a lower bound for the wall time is worked
 * out. The first table goes out row by row as files finish, while the second is gathered on the
 * side and follows the totals. Times and memory are medians over the rounds, but sizes and names
 * come from the first shared run.
 */
#include "recompress/compare.hpp"

#include <algorithm>
#include <cstdio>
#include <iomanip>
#include <sstream>
#include <stdexcept>

#include "recompress/ladder_run.hpp"
#include "recompress/ladder_work.hpp"
#include "recompress/process_stats.hpp"

namespace gbx::bench {
namespace {

// Sorts a copy of the chosen field and takes the middle one. With an even count that is the upper
// of the two middle values, not their mean: 1, 2, 3, 9 gives index 2, so 3. The list must hold at
// least one run.
template <typename T, typename F>
double medianOf(const std::vector<T>& runs, F field) {
  std::vector<double> values;
  for (const T& r : runs) {
    values.push_back(static_cast<double>(field(r)));
  }
  std::ranges::sort(values);
  return values[values.size() / 2];
}

// Formats in a stream of its own, so the precision set here does not stick to the caller's output
// stream.
std::string fixed(double value, int decimals) {
  std::ostringstream s;
  s << std::fixed << std::setprecision(decimals) << value;
  return s.str();
}

// The child's arguments go in the order mode, file, type, form, then the encoder flags. A child
// whose line cannot be read ends the comparison, as fromLine throws.
std::vector<LadderRun> runRounds(const CorpusFile& file, const char* form, int rounds,
                                 const std::vector<std::string>& encoderFlags) {
  std::vector<LadderRun> runs;
  for (int i = 0; i < rounds; ++i) {
    std::vector<std::string> args = {"ladder", file.path.string(), file.type, form};
    args.insert(args.end(), encoderFlags.begin(), encoderFlags.end());
    runs.push_back(LadderRun::fromLine(runSelf(args)));
  }
  return runs;
}

// Holds each run of one form against each run of the other, so 3 rounds make up to 9 comparisons.
// This also shows a form that disagrees with itself: no run of b can match two differing runs of
// a. Hashes and names are compared, not the bytes.
bool allSame(const std::vector<LadderRun>& a, const std::vector<LadderRun>& b) {
  return std::ranges::all_of(a, [&](const LadderRun& r) {
    return std::ranges::all_of(
        b, [&](const LadderRun& s) { return r.sentHash == s.sentHash && r.sentName == s.sentName; });
  });
}

}  // namespace

std::vector<CorpusFile> corpusFiles() {
  return ensureCorpus(GBX_BENCH_CORPUS_DIR);
}

// Needs at least one round, since the medians and the sample below read from the lists. Three
// processes start per file and round: 4 files at 5 rounds make 60.
void compareForms(const std::vector<CorpusFile>& files, int rounds,
                  const std::vector<std::string>& encoderFlags, std::ostream& out) {
  // Its rows come out of the same loop as the first table's, so writing them straight to the
  // output would mix the two tables.
  std::ostringstream limits;
  limits << "\n| image | decode | resizes | 7 encodes | encodes / 2 | least wall | shared wall | shared / "
            "least |\n"
         << "|---|---:|---:|---:|---:|---:|---:|---:|\n";
  out << "Medians of " << rounds
      << " rounds, each run in a fresh process. Wall and CPU time of the whole ladder; "
      << "peak = the process's peak resident memory (in brackets: above what it held before the ladder).\n\n";
  out << "| image (source) | naive wall | naive CPU | naive peak | shared wall | shared CPU | shared peak | "
         "speed-up | sent, saving | same bytes |\n|---|---:|---:|---:|---:|---:|---:|---:|---|---|\n";
  std::size_t allSource = 0;
  std::size_t allSent = 0;
  for (const CorpusFile& file : files) {
    // Alternate the forms so that a change in the machine's load hits both alike.
    std::vector<LadderRun> naive;
    std::vector<LadderRun> shared;
    std::vector<LadderWork> work;
    for (int i = 0; i < rounds; ++i) {
      naive.push_back(runRounds(file, "independent", 1, encoderFlags).front());
      shared.push_back(runRounds(file, "shared", 1, encoderFlags).front());
      std::vector<std::string> args = {"work", file.path.string()};
      args.insert(args.end(), encoderFlags.begin(), encoderFlags.end());
      work.push_back(LadderWork::fromLine(runSelf(args)));
    }
    auto wall = [](const LadderRun& r) { return r.wallSeconds; };
    auto cpu = [](const LadderRun& r) { return r.cpuSeconds; };
    auto peak = [](const LadderRun& r) { return r.peakKiB / 1024.0; };
    // With a peak of 307200 KiB and 102400 KiB held before the ladder, the cell reads 300 MiB
    // (200).
    auto above = [](const LadderRun& r) { return (r.peakKiB - r.baseKiB) / 1024.0; };
    // One run can stand for all of them as long as the last column says "yes"; on "NO" the size
    // and name describe this run only.
    const LadderRun& sample = shared.front();
    // A source of 1000 KiB sent as 250 KiB gives 75.0; a result larger than its source would show
    // as a negative saving.
    const double saving =
        100.0 * (1.0 - static_cast<double>(sample.sentBytes) / static_cast<double>(sample.sourceBytes));
    out << "| " << file.label << " (" << fixed(sample.sourceBytes / 1024.0, 0) << " KiB) | "
        << fixed(medianOf(naive, wall), 2) << " s | " << fixed(medianOf(naive, cpu), 2) << " s | "
        << fixed(medianOf(naive, peak), 0) << " MiB (" << fixed(medianOf(naive, above), 0) << ") | "
        << fixed(medianOf(shared, wall), 2) << " s | " << fixed(medianOf(shared, cpu), 2) << " s | "
        << fixed(medianOf(shared, peak), 0) << " MiB (" << fixed(medianOf(shared, above), 0) << ") | "
        << fixed(medianOf(naive, wall) / medianOf(shared, wall), 2) << "x | " << sample.sentName << " ("
        << fixed(sample.sentBytes / 1024.0, 0) << " KiB), " << fixed(saving, 1) << " % | "
        << (allSame(naive, shared) ? "yes" : "NO") << " |\n";
    // Shows the finished row now, as the next file's rounds start many processes before there is
    // more to print.
    out.flush();
    // Added once per file, not once per round, so the totals do not grow with the number of
    // rounds.
    allSource += sample.sourceBytes;
    allSent += sample.sentBytes;

    const double decode = medianOf(work, [](const LadderWork& w) { return w.decode; });
    const double resizes = medianOf(work, [](const LadderWork& w) { return w.resizes; });
    const double encodes = medianOf(work, [](const LadderWork& w) { return w.encodes; });
    // A decode of 0.4 s, resizes of 0.2 s and encodes of 3.0 s give 0.4 + 3.2 / 2 = 2.0 s; a
    // shared wall time of 2.2 s then shows as 1.10. The divisor stays 2 whatever number of cores
    // the machine has.
    const double least = decode + (resizes + encodes) / 2;
    limits << "| " << file.label << " | " << fixed(decode, 2) << " s | " << fixed(resizes, 2) << " s | "
           << fixed(encodes, 2) << " s | " << fixed(encodes / 2, 2) << " s | " << fixed(least, 2) << " s | "
           << fixed(medianOf(shared, wall), 2) << " s | " << fixed(medianOf(shared, wall) / least, 2)
           << " |\n";
  }
  out << "\nAcross the corpus: " << fixed(allSource / 1024.0, 0) << " KiB of sources, "
      << fixed(allSent / 1024.0, 0) << " KiB sent, "
      << fixed(100.0 * (1.0 - static_cast<double>(allSent) / static_cast<double>(allSource)), 1)
      << " % saved.\n";
  out << "\nThe ladder's unavoidable work, CPU time measured one step at a time (medians); least wall = "
         "decode + "
         "(resizes + encodes) / 2, as the decode cannot be split over the two cores:\n"
      << limits.str();
}

}  // namespace gbx::bench
