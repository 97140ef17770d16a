// Render rows of the overlays: which one is open and what it shows.
#include "ui/controller/view/render_rows.hpp"

namespace gbx::ui {

// Each overlay is written on every render, open or closed, so closing one takes no more than a
// state change; PatchWriter drops the writes that repeat the last ones.
void renderDialogRows(const AppState& state, PatchWriter& out) {
  const Dialogs& d = state.dialogs;
  out.hidden("email-signin-overlay", !d.emailSignInOpen);
  out.hidden("email-signin-error", !d.emailErrorShown);
  out.text("email-signin-error", d.emailErrorText);
  out.disabled("email-signin-submit", d.emailSubmitting);

  out.hidden("signin-reminder-overlay", !d.signInReminderOpen);
  out.hidden("browser-signin-overlay", !d.browserSignInWaiting);

  out.hidden("subscription-alert-overlay", !d.subscriptionAlertOpen);
  out.text("subscription-alert-text", d.subscriptionAlertText);

  // The path waiting for an answer doubles as the open flag, so clearing it closes the overlay.
  out.hidden("ignore-confirm-overlay", !d.pendingRemovePath.has_value());
  out.text("ignore-confirm-filename", d.ignoreConfirmFileName);
  out.text("ignore-confirm-text", d.ignoreConfirmText);

  out.hidden("image-preview-overlay", !d.previewSource.has_value());
  // An empty previewSource becomes a null value, which removes src, so closing the preview also
  // drops its picture.
  out.attr("image-preview-image", "src", d.previewSource);
}

}  // namespace gbx::ui
