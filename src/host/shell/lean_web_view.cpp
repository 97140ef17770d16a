/*
 * Creates the web context a view is built on and, in a separate call once the view exists,
 * switches off GPU compositing in that view's settings.
 */
#include "host/shell/lean_web_view.hpp"

namespace gbx::host {

WebKitWebContext* new_lean_web_context() {
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  return context;
}

void apply_lean_settings(WebKitWebView* view) {
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

}  // namespace gbx::host
