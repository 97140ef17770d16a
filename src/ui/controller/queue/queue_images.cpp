/*
 * Hands out page addresses built from random tokens and answers requests for them with picture
 * bytes. The two maps mirror each other: entryFor fills both and forget clears both, so a token
 * that is found has an entry. Requests enter through imageFor, which chooses by prefix; an unknown
 * token yields nothing, while a known file whose picture cannot be produced yields an empty one.
 * Making a thumbnail suspends, so the token is looked up again afterwards.
 */
#include "ui/controller/queue/queue_images.hpp"

#include <sys/random.h>

#include <array>
#include <stdexcept>
#include <string_view>

#include "core/text.hpp"

namespace gbx::ui {
namespace {

constexpr std::string_view kPageOrigin = "glimmerbox://localhost";
constexpr std::string_view kThumbPrefix = "/thumb/";
constexpr std::string_view kPreviewPrefix = "/preview/";

// A transparent 1 x 1 GIF: the empty picture of a file that cannot be read.
constexpr std::array<unsigned char, 43> kEmptyGif = {
    0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00,
    0x00, 0xff, 0xff, 0xff, 0x21, 0xf9, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00,
    0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3b};

PageImage emptyPicture() {
  // The length is passed because the data holds zero bytes, where a plain C string would end.
  return {std::string(reinterpret_cast<const char*>(kEmptyGif.data()), kEmptyGif.size()), "image/gif"};
}

// 128 random bits from the kernel, as 32 hex digits.
std::string newToken() {
  std::array<unsigned char, 16> bytes{};
  std::size_t filled = 0;
  // The kernel may deliver fewer bytes than asked, or a signal may interrupt the call, so the loop
  // goes on from what is filled. Any other error throws, as a partly filled token would be
  // guessable.
  while (filled < bytes.size()) {
    const ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      throw std::runtime_error("no random bytes for a picture token");
    }
    filled += static_cast<std::size_t>(got);
  }
  static constexpr std::string_view kHex = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    // High half first: the byte 0xa7 becomes "a7".
    token.push_back(kHex[b >> 4U]);
    token.push_back(kHex[b & 0x0fU]);
  }
  return token;
}

}  // namespace

std::string imageTypeForPath(std::string_view path) {
  // File names can hold bytes that are not valid UTF-8, so those are converted before
  // lower-casing. Only the ending counts: "Shot.PNG" gives image/png.
  const std::string lower =
      core::unicodeLower(core::isValidUtf8(path) ? std::string(path) : core::utf8Lossy(path));
  if (lower.ends_with(".png")) {
    return "image/png";
  }
  if (lower.ends_with(".jpg") || lower.ends_with(".jpeg")) {
    return "image/jpeg";
  }
  if (lower.ends_with(".webp")) {
    return "image/webp";
  }
  return "application/octet-stream";
}

QueueImages::QueueImages(core::EventLoop& loop, platform::FileAccess& files,
                         platform::Thumbnailer& thumbnailer)
    : loop_(loop), files_(files), thumbnailer_(thumbnailer) {}

QueueImages::Entry& QueueImages::entryFor(const std::string& path) {
  auto [it, added] = byPath_.try_emplace(path);
  Entry& entry = it->second;
  if (added || entry.failed) {
    // A new token after a failure: the page asks again instead of showing what it has.
    if (!entry.token.empty()) {
      // A failed entry's old token has to leave the reverse map before the entry is overwritten,
      // or it would still lead to the file. A newly added entry has no token yet.
      pathByToken_.erase(entry.token);
    }
    // Also drops the finished task and the failure mark, so the next request starts the thumbnail
    // afresh.
    entry = Entry{newToken(), {}, false};
    pathByToken_[entry.token] = path;
  }
  return entry;
}

std::string QueueImages::thumbnailUrl(const std::string& path) {
  return std::string(kPageOrigin) + std::string(kThumbPrefix) + entryFor(path).token;
}

std::string QueueImages::openPreview(const std::string& path) {
  preview_ = Preview{newToken(), path};
  return std::string(kPageOrigin) + std::string(kPreviewPrefix) + preview_->token;
}

void QueueImages::closePreview() {
  preview_.reset();
}

void QueueImages::forget(const std::string& path) {
  // Checked before the early return below, since a file can have a preview open without having a
  // thumbnail entry.
  if (preview_ && preview_->path == path) {
    preview_.reset();
  }
  const auto it = byPath_.find(path);
  if (it == byPath_.end()) {
    return;
  }
  // The token is read from the entry, so this must come before the entry is erased.
  pathByToken_.erase(it->second.token);
  byPath_.erase(it);
}

core::Task<std::optional<PageImage>> QueueImages::imageFor(std::string urlPath) {
  // Views the coroutine's own copy of the address path; "/thumb/ab12" passes on "ab12".
  const std::string_view path = urlPath;
  if (path.starts_with(kThumbPrefix)) {
    co_return co_await thumbnailFor(std::string(path.substr(kThumbPrefix.size())));
  }
  if (path.starts_with(kPreviewPrefix)) {
    co_return co_await previewFor(std::string(path.substr(kPreviewPrefix.size())));
  }
  co_return std::nullopt;
}

core::Task<std::optional<PageImage>> QueueImages::thumbnailFor(std::string token) {
  const auto found = pathByToken_.find(token);
  if (found == pathByToken_.end()) {
    co_return std::nullopt;
  }
  Entry& entry = byPath_.at(found->second);
  // An empty task means nobody has asked yet or the last result was let go; otherwise this request
  // joins the existing one.
  if (!entry.thumbnail.valid()) {
    entry.thumbnail =
        core::SharedTask<std::optional<platform::Thumbnail>>(loop_, makeThumbnail(found->second));
  }
  // A copy: the entry may go while the thumbnail is being made.
  const auto thumbnail = entry.thumbnail;
  std::optional<platform::Thumbnail> made = co_await thumbnail;
  // The entry reference from before the wait may be dangling by now, as forget can run meanwhile,
  // so only a fresh lookup is used.
  const auto still = pathByToken_.find(token);
  if (made) {
    // A picture the desktop's cache holds is read from there when asked again.
    if (made->cached && still != pathByToken_.end()) {
      byPath_.at(still->second).thumbnail = {};
    }
    co_return PageImage{std::move(made->image.bytes), std::move(made->image.type)};
  }
  // Noted for the next build, if the file is still queued under this token.
  if (still != pathByToken_.end()) {
    // Changes nothing for the current token; entryFor acts on it when the address is next asked
    // for.
    byPath_.at(still->second).failed = true;
  }
  co_return emptyPicture();
}

core::Task<std::optional<platform::Thumbnail>> QueueImages::makeThumbnail(std::string path) {
  auto small = co_await thumbnailer_.thumbnail(std::move(path), kThumbnailBox);
  // The cause of the failure is dropped here; thumbnailFor only needs to know that there is no
  // picture.
  if (!small) {
    co_return std::nullopt;
  }
  co_return std::move(*small);
}

core::Task<std::optional<PageImage>> QueueImages::previewFor(std::string token) {
  if (!preview_ || preview_->token != token) {
    co_return std::nullopt;
  }
  // Copied because the preview can be closed or replaced during the read, and the path is needed
  // afterwards for the type.
  const std::string path = preview_->path;
  auto bytes = co_await files_.readFile(path);
  if (!bytes) {
    co_return emptyPicture();
  }
  co_return PageImage{std::move(*bytes), imageTypeForPath(path)};
}

}  // namespace gbx::ui
