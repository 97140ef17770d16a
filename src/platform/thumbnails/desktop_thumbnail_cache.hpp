#pragma once
// The desktop's shared thumbnail cache, kept as file managers keep it: one PNG
// per file and size folder (normal 128, large 256, x-large 512, xx-large 1024
// pixels at most on the longer side), named after the MD5 of the file's URI and
// carrying that URI and the file's modification time, which a reader checks
// before trusting the picture. Pictures that could not be made are recorded
// under fail/<program>/ the same way. Entries are written to a temporary name
// in their folder and renamed, readable by the user alone (0600), in folders
// only the user can enter (0700). Synchronous: worker-pool threads only.
#include <array>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/codec/png_text.hpp"
#include "platform/files/file_access.hpp"

namespace gbx::platform {

struct ThumbnailFolder {
  std::string_view name;
  int side;  // the longest side of its pictures, in pixels
};

inline constexpr std::array<ThumbnailFolder, 4> kThumbnailFolders = {
    {{"normal", 128}, {"large", 256}, {"x-large", 512}, {"xx-large", 1024}}};

// A file as the cache knows it.
struct CacheKey {
  std::string uri;
  FileStamp stamp;
};

class DesktopThumbnailCache {
 public:
  // root is the cache's folder ($XDG_CACHE_HOME/thumbnails); program names the
  // folder of this program's failure records.
  DesktopThumbnailCache(std::filesystem::path root, std::string program);

  [[nodiscard]] const std::filesystem::path& root() const { return root_; }

  // The smallest folder whose pictures are side pixels or more on their longer
  // side; the largest folder when none is.
  [[nodiscard]] static const ThumbnailFolder& folderFor(int side);

  // The text entries every picture of the file must carry: Thumb::URI,
  // Thumb::MTime and Thumb::Size.
  [[nodiscard]] static std::vector<PngText> keysFor(const CacheKey& key);

  // The PNG of a valid picture of the file in a folder of minSide pixels or
  // more, the smallest such folder first: one whose Thumb::URI is the file's URI,
  // whose Thumb::MTime is its modification time and whose Thumb::Size, when
  // there is one, its size. nullopt when there is none.
  [[nodiscard]] std::optional<std::string> find(const CacheKey& key, int minSide) const;

  // Writes png (which carries keysFor(key)) as the file's picture in folder.
  [[nodiscard]] std::expected<void, std::string> store(const CacheKey& key, const ThumbnailFolder& folder,
                                                       std::string_view png) const;

  // Records that no picture could be made of the file as it is now.
  [[nodiscard]] std::expected<void, std::string> recordFailure(const CacheKey& key) const;

  // A failure recorded for the file as it is now (its modification time and size unchanged).
  [[nodiscard]] bool failedBefore(const CacheKey& key) const;

 private:
  [[nodiscard]] std::filesystem::path failFolder() const;

  std::filesystem::path root_;
  std::string program_;
};

}  // namespace gbx::platform
