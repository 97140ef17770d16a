#pragma once
// The two PNG decoders on the corpus, one picture at a time in this process:
// the ladder's whole decode (libvips' own reader against libspng) and a
// thumbnail of 512 pixels (libvips' thumbnail of the file against libspng
// shrinking while it decodes). CPU time of the whole process, which counts
// libvips' helper threads too.
#include <ostream>
#include <vector>

#include "recompress/corpus.hpp"

namespace gbx::bench {

void compareDecoders(const std::vector<CorpusFile>& files, int rounds, std::ostream& out);

}  // namespace gbx::bench
