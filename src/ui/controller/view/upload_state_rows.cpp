// Render rows of the dashboard's upload state: offline, held, paused, and the
// pause controls.
#include "ui/controller/view/render_rows.hpp"
#include "ui/controller/view/upload_state_text.hpp"

namespace gbx::ui {

void renderUploadStateRows(const AppState& state, PatchWriter& out, const DateTexts& dates) {
  const std::string text = uploadStateText(state, dates);
  out.text("upload-state-text", text);
  out.hidden("upload-state", text.empty());
  out.classOn("upload-state", "upload-state--offline", !state.uploadsPaused && state.serviceOffline);
  out.classOn("upload-state", "upload-state--paused", state.uploadsPaused);
  out.hidden("resume-uploads-btn", !state.uploadsPaused);
  out.hidden("pause-uploads", state.uploadsPaused);
}

}  // namespace gbx::ui
