#pragma once
// What the web view keeps in memory: the page is one small local document that
// is never navigated away from, so WebKit is set up to hold as little as it can.
#include <webkit2/webkit2.h>

namespace gbx::host {

// A web context that keeps nothing on disk (ephemeral) and no resource or
// back/forward page cache. Full reference.
[[nodiscard]] WebKitWebContext* new_lean_web_context();

// The view's own settings: the page draws with plain CSS, so it is composited
// without the GPU (no GL context and its buffers in the web process).
void apply_lean_settings(WebKitWebView* view);

}  // namespace gbx::host
