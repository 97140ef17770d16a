#pragma once
// The side-by-side run: for every corpus file, rounds of the naive ladder and
// the shared one, each in a fresh process, reported as medians.
#include <ostream>
#include <string>
#include <vector>

#include "recompress/corpus.hpp"

namespace gbx::bench {

// The corpus in the build tree, made first when missing (libvips must be started).
std::vector<CorpusFile> corpusFiles();

void compareForms(const std::vector<CorpusFile>& files, int rounds,
                  const std::vector<std::string>& encoderFlags, std::ostream& out);

}  // namespace gbx::bench
