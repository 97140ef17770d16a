/*
 * Runs the row groups over one state and sends their combined patches to the page. The groups
 * share a single PatchWriter, which remembers values between renders, and their order in rows_ is
 * the order of the patches. attachRenderer() connects this to the store, so that each setState()
 * leads to a render.
 */
#include "ui/controller/view/renderer.hpp"

#include <utility>

#include "ui/controller/view/render_rows.hpp"

namespace gbx::ui {

Renderer::Renderer(PageView& view, DateTexts dates) : view_(view), dates_(std::move(dates)) {
  rows_.emplace_back(renderSidebarRows);
  // Captures this to reach dates_, so the Renderer must stay at its address; its copy operations
  // are deleted.
  rows_.emplace_back([this](const AppState& s, PatchWriter& out) { renderPanelRows(s, out, dates_); });
  rows_.emplace_back(renderProgressRows);
  rows_.emplace_back([this](const AppState& s, PatchWriter& out) { renderListRows(s, out, dates_); });
  rows_.emplace_back([this](const AppState& s, PatchWriter& out) { renderSubscriptionRows(s, out, dates_); });
  rows_.emplace_back(renderDialogRows);
  rows_.emplace_back([this](const AppState& s, PatchWriter& out) { renderUploadStateRows(s, out, dates_); });
}

void Renderer::addRows(RenderRows rows) {
  rows_.push_back(std::move(rows));
}

void Renderer::render(const AppState& state) {
  for (const RenderRows& rows : rows_) {
    rows(state, writer_);
  }
  Json patches = writer_.take();
  if (!patches.empty()) {
    view_.apply(patches);
  }
}

Store<AppState>::Remover attachRenderer(Store<AppState>& store, Renderer& renderer) {
  // The listener holds the renderer by reference, so the returned remover must be called before
  // the renderer is destroyed.
  auto remove = store.subscribe([&renderer](const AppState& state) { renderer.render(state); });
  renderer.render(store.getState());
  return remove;
}

}  // namespace gbx::ui
