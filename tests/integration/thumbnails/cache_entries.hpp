#pragma once
// Entries of the desktop's thumbnail cache as another program would leave them,
// and what the tests read back from one.
#include <filesystem>
#include <string>
#include <vector>

#include "platform/codec/png_text.hpp"
#include "platform/thumbnails/desktop_thumbnail_cache.hpp"

namespace gbx::test {

// A width x height PNG of one colour (RGBA) carrying texts.
std::string pictureWith(const std::vector<platform::PngText>& texts, int width = 512, int height = 288,
                        std::vector<double> colour = {200, 40, 40, 255});

// Writes an entry of the file with key into folder below root; gives its path.
std::filesystem::path putEntry(const std::filesystem::path& root, std::string_view folder,
                               const platform::CacheKey& key, const std::string& png);

// The entry's path of a file with that URI in folder below root.
std::filesystem::path entryPath(const std::filesystem::path& root, std::string_view folder,
                                const std::string& uri);

// The permission bits of a file or folder.
unsigned modeOf(const std::filesystem::path& path);

// A file's whole content.
std::string contentOf(const std::filesystem::path& path);

// The names in a folder, sorted.
std::vector<std::string> namesIn(const std::filesystem::path& folder);

}  // namespace gbx::test
