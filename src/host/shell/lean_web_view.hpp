#pragma once
// What the web view keeps in memory: the page is one small local document that
// is never navigated away from, so WebKit is set up to hold as little as it can.
#include <webkit2/webkit2.h>

namespace gbx::host {

// A web context that keeps nothing on disk (ephemeral), no resource or page
// cache, and asks its web process to give memory back early. Full reference.
[[nodiscard]] WebKitWebContext* new_lean_web_context();

// The view's own settings for a page that draws with plain CSS: no GPU
// compositing, no WebGL, no media, no back/forward page cache.
void apply_lean_settings(WebKitWebView* view);

}  // namespace gbx::host
