#pragma once
// Keeps the page in step with the state: subscribes the renderer, renders once,
// and writes every element again when the page is reloaded (a fresh page is
// back to its initial markup while the renderer thinks it is current).
#include "ui/controller/view/renderer.hpp"

namespace gbx::ui {

class PageBinding {
 public:
  PageBinding(Store<AppState>& store, PageView& page, DateTexts dates);
  ~PageBinding();
  PageBinding(const PageBinding&) = delete;
  PageBinding& operator=(const PageBinding&) = delete;

  [[nodiscard]] Renderer& renderer() { return renderer_; }

 private:
  Store<AppState>& store_;
  Renderer renderer_;
  Store<AppState>::Remover unsubscribe_;
  bool pageReady_ = false;
};

}  // namespace gbx::ui
