/*
 * Looks up, checks and writes PNG entries under one root, with a separate folder for failure
 * records. An entry's name is derived from the URI alone, so a changed file keeps its name, and
 * the texts inside the PNG decide whether the entry still counts. Reading treats an entry that is
 * missing, unreadable or stale as absent, while writing returns the reason for a failure. Pictures
 * and failure records go through the same helpers: makeFolders first, then writeAtomically, and
 * readEntry followed by describes on the way back.
 */
#include "platform/thumbnails/desktop_thumbnail_cache.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <system_error>

#include "core/unique_fd.hpp"
#include "platform/thumbnails/cache_names.hpp"

namespace gbx::platform {
namespace {

namespace fs = std::filesystem;

// Far above any picture of 1024 x 1024 pixels: a larger entry is not read.
constexpr std::uintmax_t kLargestEntry = std::uintmax_t{16} << 20U;
constexpr mode_t kFolderMode = 0700;
constexpr mode_t kEntryMode = 0600;

std::unexpected<std::string> failed(const std::string& what, const fs::path& path, int error) {
  return std::unexpected(what + " " + path.string() + ": " +
                         std::error_code(error, std::generic_category()).message());
}

// Makes the folder and any missing parent, each private to the user; folders
// that exist keep their mode.
std::expected<void, std::string> makeFolders(const fs::path& folder) {
  // For /home/u the loop tries "/", "/home" and "/home/u" in turn, and EEXIST counts as success
  // for those already there. EEXIST is also given for a plain file in the way; the next step down
  // then fails instead.
  fs::path walked;
  for (const fs::path& part : folder) {
    walked /= part;
    if (::mkdir(walked.c_str(), kFolderMode) != 0 && errno != EEXIST) {
      return failed("cannot make folder", walked, errno);
    }
  }
  return {};
}

// Gives nullopt alike for a missing entry, a symbolic link as the last component, something other
// than a regular file, an entry above kLargestEntry and a failed read, so callers see one kind of
// miss.
std::optional<std::string> readEntry(const fs::path& path) {
  // O_NONBLOCK: a pipe in place of an entry must not hold the worker.
  const core::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  struct stat info {};
  // The checks use the open descriptor, not the path, so they hold for the same file that is read
  // below even if the name is replaced meanwhile.
  if (!fd.valid() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<std::uintmax_t>(info.st_size) > kLargestEntry) {
    return std::nullopt;
  }
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(info.st_size));
  std::array<char, std::size_t{1} << 16U> buffer{};
  while (true) {
    const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n == 0) {
      return bytes;
    }
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return std::nullopt;
    }
    // The size from fstat is only a snapshot: a file that grows while it is read is stopped by
    // this second check.
    if (bytes.size() + static_cast<std::size_t>(n) > kLargestEntry) {
      return std::nullopt;
    }
    bytes.append(buffer.data(), static_cast<std::size_t>(n));
  }
}

// The whole text must be one decimal number: "12" matches 12, but "12 ", "+12", an empty text and
// a value beyond 64 bits don't.
bool holdsNumber(const std::string& text, std::int64_t expected) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && value == expected;
}

// True when the entry is a PNG of this very file as it is now.
bool describes(const std::string& png, const CacheKey& key) {
  const auto summary = readPngSummary(png);
  if (!summary) {
    return false;
  }
  const auto text = [&summary](const char* name) -> const std::string* {
    const auto it = summary->texts.find(name);
    return it == summary->texts.end() ? nullptr : &it->second;
  };
  const std::string* uri = text("Thumb::URI");
  const std::string* modified = text("Thumb::MTime");
  const std::string* size = text("Thumb::Size");
  // The URI and the modification time are required, but an entry without a size is accepted, since
  // other programs may leave it out. Times compare in whole seconds, so where a size is present it
  // can reveal a change made within the same second.
  return uri != nullptr && *uri == key.uri && modified != nullptr &&
         holdsNumber(*modified, key.stamp.modifiedSeconds) &&
         (size == nullptr || holdsNumber(*size, static_cast<std::int64_t>(key.stamp.size)));
}

// Writes bytes to a new private file beside path, then renames it to path, so
// that a reader sees the old entry or the new one, never a part.
std::expected<void, std::string> writeAtomically(const fs::path& path, std::string_view bytes) {
  // The temporary name lies in the target's own folder because rename can't cross file systems.
  // mkostemp replaces the six X's in pattern itself, so the real name is known only after the
  // call.
  std::string pattern = path.string() + ".XXXXXX";
  const core::UniqueFd fd(::mkostemp(pattern.data(), O_CLOEXEC));
  if (!fd.valid()) {
    return failed("cannot write", path, errno);
  }
  const fs::path temporary = pattern;
  // The error arrives by value, so that unlink, which may set errno itself, can't change the
  // reported cause.
  auto abandon = [&temporary](int error) {
    ::unlink(temporary.c_str());
    return failed("cannot write", temporary, error);
  };
  // Sets the mode exactly, whatever the umask made of it at creation, and before any byte is
  // written.
  if (::fchmod(fd.get(), kEntryMode) != 0) {
    return abandon(errno);
  }
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd.get(), bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return abandon(errno);
    }
    // write may take only part: if 65536 of 100000 bytes are taken, the next round writes the
    // remaining 34464 from offset 65536.
    written += static_cast<std::size_t>(n);
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    return abandon(errno);
  }
  return {};
}

// A 1 x 1 transparent picture: the body of a failure record.
std::expected<std::string, std::string> emptyPictureWith(const std::vector<PngText>& texts) {
  // Static because new_from_memory refers to these bytes without copying them, so they must
  // outlive the image. One pixel of four 8-bit bands needs exactly four bytes.
  static constexpr std::array<unsigned char, 4> kTransparent = {0, 0, 0, 0};
  const vips::VImage pixel =
      vips::VImage::new_from_memory(const_cast<unsigned char*>(kTransparent.data()),  // NOLINT
                                    kTransparent.size(), 1, 1, 4, VIPS_FORMAT_UCHAR);
  return encodeRgbaPng(pixel, texts);
}

}  // namespace

DesktopThumbnailCache::DesktopThumbnailCache(fs::path root, std::string program)
    : root_(std::move(root)), program_(std::move(program)) {}

// Relies on kThumbnailFolders being sorted by rising side: 128 gives normal, 129 gives large, and
// 2000 falls through to xx-large.
const ThumbnailFolder& DesktopThumbnailCache::folderFor(int side) {
  for (const ThumbnailFolder& folder : kThumbnailFolders) {
    if (folder.side >= side) {
      return folder;
    }
  }
  return kThumbnailFolders.back();
}

std::vector<PngText> DesktopThumbnailCache::keysFor(const CacheKey& key) {
  return {{"Thumb::URI", key.uri},
          {"Thumb::MTime", std::to_string(key.stamp.modifiedSeconds)},
          {"Thumb::Size", std::to_string(key.stamp.size)}};
}

std::optional<std::string> DesktopThumbnailCache::find(const CacheKey& key, int minSide) const {
  const std::string name = cacheEntryName(key.uri);
  for (const ThumbnailFolder& folder : kThumbnailFolders) {
    if (folder.side < minSide) {
      continue;
    }
    auto png = readEntry(root_ / folder.name / name);
    // A stale or damaged entry doesn't end the search; a larger folder may still hold a valid
    // picture.
    if (png && describes(*png, key)) {
      return png;
    }
  }
  return std::nullopt;
}

// The PNG's texts aren't checked here: one stored without keysFor(key) would be written, but find
// would pass over it.
std::expected<void, std::string> DesktopThumbnailCache::store(const CacheKey& key,
                                                              const ThumbnailFolder& folder,
                                                              std::string_view png) const {
  const fs::path where = root_ / folder.name;
  if (auto made = makeFolders(where); !made) {
    return made;
  }
  return writeAtomically(where / cacheEntryName(key.uri), png);
}

std::expected<void, std::string> DesktopThumbnailCache::recordFailure(const CacheKey& key) const {
  if (auto made = makeFolders(failFolder()); !made) {
    return made;
  }
  // With the same keys as a picture, a failure record can be checked by describes too. It stops
  // matching once the file's time or size changes, and a later failure replaces it under the same
  // name.
  std::vector<PngText> texts = keysFor(key);
  texts.push_back({"Software", program_});
  const auto png = emptyPictureWith(texts);
  if (!png) {
    return std::unexpected(png.error());
  }
  return writeAtomically(failFolder() / cacheEntryName(key.uri), *png);
}

bool DesktopThumbnailCache::failedBefore(const CacheKey& key) const {
  const auto png = readEntry(failFolder() / cacheEntryName(key.uri));
  return png && describes(*png, key);
}

fs::path DesktopThumbnailCache::failFolder() const {
  return root_ / "fail" / program_;
}

}  // namespace gbx::platform
