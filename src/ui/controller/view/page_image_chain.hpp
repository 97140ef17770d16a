#pragma once
// Several sets of page pictures behind the one page scheme: each URL is asked of
// the sets in order, and the first that knows it answers.
#include <utility>
#include <vector>

#include "ui/controller/view/page_images.hpp"

namespace gbx::ui {

class PageImageChain final : public PageImages {
 public:
  // Every set must outlive the chain.
  explicit PageImageChain(std::vector<PageImages*> sets) : sets_(std::move(sets)) {}

  core::Task<std::optional<PageImage>> imageFor(std::string urlPath) override {
    for (PageImages* set : sets_) {
      if (auto image = co_await set->imageFor(urlPath)) {
        co_return image;
      }
    }
    co_return std::nullopt;
  }

 private:
  std::vector<PageImages*> sets_;
};

}  // namespace gbx::ui
