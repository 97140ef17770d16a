#pragma once
// The review queue's pictures: one unguessable token per queued file, which the
// page scheme turns back into the file only while it is queued. A thumbnail is
// asked of the thumbnailer once per file at a time; one the desktop's cache
// holds is read from there again when the page asks again, one it could not
// keep stays in memory while the file is queued. The preview is the whole file,
// read when asked and never kept, under a token of its own that lives while its
// dialog is open.
#include <optional>
#include <string>
#include <unordered_map>

#include "core/event_loop.hpp"
#include "core/shared_task.hpp"
#include "platform/files/file_access.hpp"
#include "platform/thumbnails/thumbnailer.hpp"
#include "ui/controller/view/page_images.hpp"

namespace gbx::ui {

class QueueImages final : public PageImages {
 public:
  // Twice the 168 x 118 the page shows, for sharp pictures on dense screens.
  static constexpr platform::ThumbnailBox kThumbnailBox{336, 236};

  QueueImages(core::EventLoop& loop, platform::FileAccess& files, platform::Thumbnailer& thumbnailer);

  // The page URL of the file's thumbnail. After a thumbnail that could not be
  // made, the next ask gives a new URL, so the page tries again.
  [[nodiscard]] std::string thumbnailUrl(const std::string& path);

  // The preview dialog opens on a queued file (the caller checks that): the
  // page URL of the whole file, under a new token that replaces the last one.
  [[nodiscard]] std::string openPreview(const std::string& path);
  // The dialog closed: the preview's URL leads nowhere from now on.
  void closePreview();

  // The file left the queue: its URLs, the preview's among them, lead nowhere from now on.
  void forget(const std::string& path);

  core::Task<std::optional<PageImage>> imageFor(std::string urlPath) override;

 private:
  struct Entry {
    std::string token;
    core::SharedTask<std::optional<platform::Thumbnail>> thumbnail;
    bool failed = false;
  };
  struct Preview {
    std::string token;
    std::string path;
  };

  Entry& entryFor(const std::string& path);
  core::Task<std::optional<platform::Thumbnail>> makeThumbnail(std::string path);
  core::Task<std::optional<PageImage>> thumbnailFor(std::string token);
  core::Task<std::optional<PageImage>> previewFor(std::string token);

  core::EventLoop& loop_;
  platform::FileAccess& files_;
  platform::Thumbnailer& thumbnailer_;
  std::unordered_map<std::string, Entry> byPath_;
  std::unordered_map<std::string, std::string> pathByToken_;
  std::optional<Preview> preview_;
};

// The MIME type the file's name suggests: image/png, image/jpeg, image/webp, or
// application/octet-stream.
[[nodiscard]] std::string imageTypeForPath(std::string_view path);

}  // namespace gbx::ui
