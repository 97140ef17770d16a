#pragma once
// This build's ladder side by side with another build's (the program as it was
// before a change): the same corpus file, each run in a fresh process, the two
// builds in turn so that a change in the machine's load hits both alike.
#include <ostream>
#include <string>
#include <vector>

#include "recompress/corpus.hpp"

namespace gbx::bench {

// other is the other build's recompress_bench. For each file: medians of wall
// and CPU time of both, the median of the ratios pair by pair, whether every
// run of both sent the same bytes, and this build's wall against the least wall
// its own unavoidable work allows on two cores.
void compareWithBuild(const std::string& other, const std::vector<CorpusFile>& files, int rounds,
                      const std::vector<std::string>& encoderFlags, std::ostream& out);

}  // namespace gbx::bench
