#pragma once
// How new screenshots the host announces reach the upload pipeline. What
// happens to one depends on whether somebody is signed in, which nobody can tell
// until the session check has answered (it can wait minutes for the keyring):
// until then they are kept, each path once and in the order it was first
// announced; once it has, they go to the pipeline, the kept ones first.
#include <string>
#include <vector>

#include "ui/controller/context/controller_context.hpp"
#include "ui/controller/upload/upload_pipeline.hpp"

namespace gbx::ui {

class ScreenshotIntake {
 public:
  ScreenshotIntake(ControllerContext& ctx, UploadPipeline& pipeline) : ctx_(ctx), pipeline_(pipeline) {}
  ~ScreenshotIntake();
  ScreenshotIntake(const ScreenshotIntake&) = delete;
  ScreenshotIntake& operator=(const ScreenshotIntake&) = delete;

  // Subscribes to the host's screenshot-created events (until destroyed).
  void listen();
  // The session check has answered: what was kept goes to the pipeline, and so
  // does every later announcement.
  void sessionKnown();

 private:
  void pass(std::string path);

  ControllerContext& ctx_;
  UploadPipeline& pipeline_;
  bool known_ = false;
  std::vector<std::string> kept_;
  HostApi::Unlisten unlisten_;
};

}  // namespace gbx::ui
