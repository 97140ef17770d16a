#pragma once
// The benchmark's corpus: screenshot-like pictures of a busy app window, made on
// first use in a folder of the build tree and reused afterwards.
#include <filesystem>
#include <string>
#include <vector>

namespace gbx::bench {

struct CorpusFile {
  std::filesystem::path path;
  std::string type;   // MIME type
  std::string label;  // "5120 x 2880 PNG"
};

// The four files, drawn and written into folder when missing.
std::vector<CorpusFile> ensureCorpus(const std::filesystem::path& folder);

// A whole file's bytes. Throws std::runtime_error when it cannot be read.
std::string readBytes(const std::filesystem::path& path);

}  // namespace gbx::bench
