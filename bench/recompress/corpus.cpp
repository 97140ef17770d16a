#include "recompress/corpus.hpp"

#include <fstream>
#include <stdexcept>
#include <vips/vips8>

#include "recompress/screenshot_art.hpp"

namespace gbx::bench {
namespace {

struct WindowFile {
  const char* name;
  int logicalWidth;
  int logicalHeight;
  int scale;
  const char* saveOptions;  // libvips save options, such as "[Q=90]"
  const char* type;
  const char* label;
};

// As screenshots come: a 1080p display at scale 1, and 1440 x 900 and 2560 x 1440
// displays at scale 2. The JPEG is the 2880 x 1800 window saved at quality 90.
constexpr WindowFile kWindows[] = {
    {"window-1920x1080.png", 1920, 1080, 1, "", "image/png", "1920 x 1080 PNG"},
    {"window-2880x1800.jpg", 1440, 900, 2, "[Q=90]", "image/jpeg", "2880 x 1800 JPEG"},
    {"window-2880x1800.png", 1440, 900, 2, "", "image/png", "2880 x 1800 PNG"},
    {"window-5120x2880.png", 2560, 1440, 2, "", "image/png", "5120 x 2880 PNG"},
};

}  // namespace

std::vector<CorpusFile> ensureCorpus(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  std::vector<CorpusFile> files;
  for (const WindowFile& window : kWindows) {
    const std::filesystem::path path = folder / window.name;
    if (!std::filesystem::exists(path)) {
      const vips::VImage picture = drawAppWindow(window.logicalWidth, window.logicalHeight, window.scale);
      // Written under a temporary name with the same extension, so an interrupted run leaves no half file.
      const std::filesystem::path partial = path.string() + ".part" + path.extension().string();
      picture.write_to_file((partial.string() + window.saveOptions).c_str());
      std::filesystem::rename(partial, path);
    }
    files.push_back({path, window.type, window.label});
  }
  return files;
}

std::string readBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes(std::filesystem::file_size(path), '\0');
  if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
    throw std::runtime_error("cannot read " + path.string());
  }
  return bytes;
}

}  // namespace gbx::bench
