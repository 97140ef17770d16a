/*
 * Plants thumbnail cache entries on disk and reads back modes, names and bytes, with putEntry
 * building on entryPath so that planting and looking up agree on the file name derived from the
 * URI.
 */
#include "integration/thumbnails/cache_entries.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "integration/codec/test_images.hpp"
#include "platform/thumbnails/cache_names.hpp"
#include "support/temp_dir.hpp"

namespace gbx::test {

std::string pictureWith(const std::vector<platform::PngText>& texts, int width, int height,
                        std::vector<double> colour) {
  auto png = platform::encodeRgbaPng(solid(width, height, colour), texts);
  // An encoding failure becomes an exception, which fails the running test with the encoder's own
  // message.
  if (!png) {
    throw std::runtime_error(png.error());
  }
  return *png;
}

std::filesystem::path entryPath(const std::filesystem::path& root, std::string_view folder,
                                const std::string& uri) {
  return root / folder / platform::cacheEntryName(uri);
}

std::filesystem::path putEntry(const std::filesystem::path& root, std::string_view folder,
                               const platform::CacheKey& key, const std::string& png) {
  const auto path = entryPath(root, folder, key.uri);
  // Accepts a folder that is already there, so a test can put one entry after another.
  std::filesystem::create_directories(path.parent_path());
  return writeFile(path, png);
}

unsigned modeOf(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    throw std::runtime_error("no such file: " + path.string());
  }
  // The mask drops the file type but keeps the set-id and sticky bits, so a comparison with 0600U
  // also fails when one of those is set.
  return info.st_mode & 07777U;
}

std::vector<std::string> namesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // directory_iterator promises no order.
  std::ranges::sort(names);
  return names;
}

std::string contentOf(const std::filesystem::path& path) {
  // A file that cannot be opened gives an empty string, not an error.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace gbx::test
