#pragma once
// The render rows of the controller's own elements, by area of the page.
#include "ui/controller/text/date_texts.hpp"
#include "ui/controller/view/app_state.hpp"
#include "ui/controller/view/patch_writer.hpp"

namespace gbx::ui {

// Sidebar: signed-in line, watcher card and summary, auth chip, navigation.
void renderSidebarRows(const AppState& state, PatchWriter& out);
// Views, dashboard counters, sign-in/out buttons and the sign-in error, the
// watcher button, the five switches.
void renderPanelRows(const AppState& state, PatchWriter& out, const DateTexts& dates);
// The upload progress section.
void renderProgressRows(const AppState& state, PatchWriter& out);
// The account panel of the settings view.
void renderSubscriptionRows(const AppState& state, PatchWriter& out, const DateTexts& dates);
// The overlays: which is open, and their texts.
void renderDialogRows(const AppState& state, PatchWriter& out);
// The upload state line (offline, held, paused) and the pause controls.
void renderUploadStateRows(const AppState& state, PatchWriter& out, const DateTexts& dates);
// The screenshot directories and the recent uploads.
void renderListRows(const AppState& state, PatchWriter& out, const DateTexts& dates);

}  // namespace gbx::ui
