// Render rows of the upload progress section.
#include <algorithm>
#include <cmath>
#include <string>

#include "ui/controller/text/number_text.hpp"
#include "ui/controller/view/render_rows.hpp"

namespace gbx::ui {

void renderProgressRows(const AppState& state, PatchWriter& out) {
  // A value that is not a number shows as an empty bar rather than a broken one.
  const double progress = std::isnan(state.uploadProgress) ? 0.0 : state.uploadProgress;
  const bool animating = state.uploadInProgress;

  out.hidden("upload-progress", !animating && progress <= 0);
  out.classOn("upload-progress", "upload-progress--active", animating);
  out.classOn("upload-progress", "upload-progress--complete", !animating && progress >= 100);

  std::string label;
  if (animating) {
    label = "Uploading... " + numberText(roundHalfUp(progress)) + "%";
  } else {
    label = progress > 0 ? "Upload complete" : "Uploading...";
  }
  out.text("upload-progress-label", label);
  // The file being sent, and during "Upload selected" its place in the batch.
  std::string file = state.uploadFileName;
  if (state.uploadBatchPosition && !file.empty()) {
    file += " (" + std::to_string(state.uploadBatchPosition->index) + " of " +
            std::to_string(state.uploadBatchPosition->total) + ")";
  }
  out.text("upload-progress-file", file);
  out.hidden("upload-progress-file", !animating || file.empty());
  out.style("upload-progress-fill", "width", numberText(std::clamp(progress, 0.0, 100.0)) + "%");
}

}  // namespace gbx::ui
