/*
 * Ties the store, the renderer and the page together for as long as the binding lives, and repeats
 * the full render when the page announces itself again.
 */
#include "ui/controller/view/page_binding.hpp"

namespace gbx::ui {

PageBinding::PageBinding(Store<AppState>& store, PageView& page, DateTexts dates)
    : store_(store), renderer_(page, std::move(dates)), unsubscribe_(attachRenderer(store, renderer_)) {
  page.onMessage([this](const Json& message) {
    if (messageType(message) != "ready") {
      return;
    }
    // The constructor has already rendered, so the first "ready" only sets the flag; each later
    // one stands for a reloaded page.
    if (pageReady_) {
      renderer_.forget();
      renderer_.render(store_.getState());
    }
    pageReady_ = true;
  });
}

PageBinding::~PageBinding() {
  if (unsubscribe_) {
    unsubscribe_();
  }
}

}  // namespace gbx::ui
