#pragma once
// Pictures the page asks for by URL (the review queue's thumbnails and
// previews), answered by the controller. The page scheme hands over the path of
// the URL; only paths the controller gave out lead to a picture.
#include <optional>
#include <string>

#include "core/task.hpp"

namespace gbx::ui {

struct PageImage {
  std::string bytes;
  std::string mimeType;
};

class PageImages {
 public:
  virtual ~PageImages() = default;
  // The picture for a URL path such as "/thumb/<token>"; nullopt when the path
  // names none (the page gets 404).
  virtual core::Task<std::optional<PageImage>> imageFor(std::string urlPath) = 0;
};

}  // namespace gbx::ui
