#pragma once
// One run of the recompression ladder over one file, in this process, on the
// program's own loop and worker pool, with what it cost.
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/codec/encoder_settings.hpp"
#include "platform/codec/vips_runtime.hpp"
#include "ui/recompress/ladder_recompressor.hpp"

namespace gbx::bench {

struct LadderRun {
  double wallSeconds = 0;
  double cpuSeconds = 0;
  long peakKiB = 0;  // peak resident set of the process
  long baseKiB = 0;  // resident set just before the ladder (libvips started, file read)
  std::string sourceName;
  std::size_t sourceBytes = 0;
  std::string sentName;
  std::string sentType;
  std::size_t sentBytes = 0;
  std::uint64_t sentHash = 0;  // FNV-1a of the bytes sent

  [[nodiscard]] std::string toLine() const;
  static LadderRun fromLine(const std::string& line);
};

LadderRun runLadder(const platform::VipsRuntime& vips, const std::filesystem::path& file,
                    const std::string& type, ui::LadderPasses passes,
                    const platform::EncoderSettings& settings);

}  // namespace gbx::bench
