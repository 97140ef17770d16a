#pragma once
// What each encoder setting costs and saves: the CPU time and the smallest
// rendition of the ladder's WebP rungs at every libwebp method, and of its JPEG
// rungs with and without optimised coding and 4:2:0 chroma; and the work a
// ladder cannot avoid (one decode, three resizes, seven encodes).
#include <ostream>
#include <vector>

#include "platform/codec/encoder_settings.hpp"
#include "recompress/corpus.hpp"

namespace gbx::bench {

void studyEncoders(const std::vector<CorpusFile>& files, const platform::EncoderSettings& chosen, int rounds,
                   std::ostream& out);

}  // namespace gbx::bench
