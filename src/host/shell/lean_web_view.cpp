#include "host/shell/lean_web_view.hpp"

#include <cstdlib>
#include <string_view>

#include "host/shell/gobject_ptr.hpp"

namespace gbx::host {
namespace {

// The web process is asked to release caches from a third of this (and harder
// from half); the page itself needs a small fraction of it.
constexpr guint kWebProcessMemoryLimitMiB = 160;

bool skipped(std::string_view what) {
  const char* skip = std::getenv("GBX_LEAN_SKIP");
  return skip != nullptr && std::string_view(skip).find(what) != std::string_view::npos;
}

}  // namespace

WebKitWebContext* new_lean_web_context() {
  auto* pressure = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(pressure, kWebProcessMemoryLimitMiB);
  auto data = adopt(webkit_website_data_manager_new_ephemeral());
  auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data.get(),
                                                  skipped("pressure") ? nullptr : "memory-pressure-settings",
                                                  pressure, nullptr));
  webkit_memory_pressure_settings_free(pressure);
  if (!skipped("cache")) {
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  }
  return context;
}

void apply_lean_settings(WebKitWebView* view) {
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  if (!skipped("accel")) {
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  if (!skipped("media")) {
    webkit_settings_set_enable_webgl(settings, FALSE);
    webkit_settings_set_enable_media(settings, FALSE);
  }
  if (!skipped("pagecache")) {
    webkit_settings_set_enable_page_cache(settings, FALSE);
  }
}

}  // namespace gbx::host
