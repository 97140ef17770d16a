#pragma once
// The "Screenshot Queue" on the dashboard: screenshots waiting for the user to
// upload or remove them. Scans fill it; the user ticks entries, uploads them one
// after another, removes them (recorded as ignored, the file itself is never
// touched) or opens a preview. The list is rebuilt when its entries or ticks change.
#include <string>

#include "core/task.hpp"
#include "ui/controller/context/controller_context.hpp"
#include "ui/controller/context/message_router.hpp"
#include "ui/controller/queue/queue_images.hpp"
#include "ui/controller/upload/upload_pipeline.hpp"
#include "ui/controller/view/renderer.hpp"

namespace gbx::ui {

class ReviewQueue {
 public:
  static constexpr std::uint32_t kScanMaxItems = 250;
  static constexpr std::uint32_t kScanLookbackHours = 168;

  // Adds the queue's render rows and attaches the queue's controls.
  ReviewQueue(ControllerContext& ctx, MessageRouter& router, Renderer& renderer, UploadPipeline& pipeline,
              QueueImages& images);

  // Queues the recent screenshots the history has not seen through. Never fails
  // to its caller.
  core::Task<void> scanBacklog();

  void selectAll();
  void clearSelection();
  void setTicked(const std::string& path, bool ticked);
  core::Task<void> removeSelected();
  core::Task<void> uploadSelected();

  void askToRemove(const std::string& path);
  void closeRemoveDialog();
  core::Task<void> confirmRemove();

  void openPreview(const std::string& path);
  void closePreview();

 private:
  [[nodiscard]] bool isQueued(const std::string& path) const;
  void renderRows(const AppState& state, PatchWriter& out);
  [[nodiscard]] Json buildList(const AppState& state);
  [[nodiscard]] std::optional<double> modifiedTime(const std::string& path);

  ControllerContext& ctx_;
  UploadPipeline& pipeline_;
  QueueImages& images_;
};

}  // namespace gbx::ui
