#pragma once
// The history view: the latest entries of the upload history, newest first,
// kept current as the ledger changes. A failed upload can be tried again; any
// row's folder can be shown in the file manager.
#include <cstdint>
#include <string>

#include "core/task.hpp"
#include "ui/controller/context/controller_context.hpp"
#include "ui/controller/context/message_router.hpp"
#include "ui/controller/queue/queue_images.hpp"
#include "ui/controller/upload/upload_pipeline.hpp"
#include "ui/controller/view/renderer.hpp"

namespace gbx::ui {

class HistoryView {
 public:
  static constexpr std::int64_t kRowsShown = 50;

  // images: the history's own picture tokens (the queue forgets its own as files leave it).
  HistoryView(ControllerContext& ctx, MessageRouter& router, Renderer& renderer, UploadPipeline& pipeline,
              QueueImages& images);
  ~HistoryView();
  HistoryView(const HistoryView&) = delete;
  HistoryView& operator=(const HistoryView&) = delete;

  // Reads the ledger again soon; changes meanwhile lead to one more read, not one each.
  void reloadSoon();

 private:
  core::Task<void> reloadWhileChanged();
  core::Task<void> reload();
  core::Task<void> tryAgain(std::string path);
  void showInFolder(const std::string& path);
  [[nodiscard]] const HistoryRow* rowFor(const std::string& path) const;
  void renderRows(const AppState& state, PatchWriter& out);

  ControllerContext& ctx_;
  UploadPipeline& pipeline_;
  QueueImages& images_;
  bool reloading_ = false;
  bool changedAgain_ = false;
};

}  // namespace gbx::ui
