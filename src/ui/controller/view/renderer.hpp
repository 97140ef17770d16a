#pragma once
// render(state): projects the state onto the page after every change. Each group
// of rows writes what its elements should show; only what differs from the last
// render reaches the page.
#include <functional>
#include <vector>

#include "ui/controller/text/date_texts.hpp"
#include "ui/controller/view/app_state.hpp"
#include "ui/controller/view/page_view.hpp"
#include "ui/controller/view/patch_writer.hpp"
#include "ui/controller/view/store.hpp"

namespace gbx::ui {

// One group of render rows: reads the state, writes patches, changes nothing else.
using RenderRows = std::function<void(const AppState&, PatchWriter&)>;

class Renderer {
 public:
  // Starts with the rows of the sidebar, the dashboard, the progress section,
  // the controls and the lists; other members of the controller add theirs.
  Renderer(PageView& view, DateTexts dates);
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  void addRows(RenderRows rows);

  // Applies what changed since the last render, in one apply (none if nothing did).
  void render(const AppState& state);

  // The page was reloaded: the next render writes every element again.
  void forget() { writer_.forget(); }

 private:
  PageView& view_;
  DateTexts dates_;
  PatchWriter writer_;
  std::vector<RenderRows> rows_;
};

// Subscribes the renderer to the store and renders the current state once.
// Returns the function that ends the subscription.
[[nodiscard]] Store<AppState>::Remover attachRenderer(Store<AppState>& store, Renderer& renderer);

}  // namespace gbx::ui
