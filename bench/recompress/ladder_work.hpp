#pragma once
// The work one ladder cannot avoid, measured one step at a time: one decode, one
// resize per distinct size, seven encodes (CPU seconds of the whole process).
#include <filesystem>
#include <string>

#include "platform/codec/encoder_settings.hpp"

namespace gbx::bench {

struct LadderWork {
  double decode = 0;
  double resizes = 0;
  double encodes = 0;

  // The least wall time on two cores: the decode cannot be split, the rest can.
  [[nodiscard]] double leastWallOnTwoCores() const { return decode + (resizes + encodes) / 2; }

  [[nodiscard]] std::string toLine() const;
  static LadderWork fromLine(const std::string& line);
};

// libvips must be started.
LadderWork measureLadderWork(const std::filesystem::path& file, const platform::EncoderSettings& settings);

}  // namespace gbx::bench
