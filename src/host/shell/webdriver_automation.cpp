#include "host/shell/webdriver_automation.hpp"

#include <array>
#include <charconv>

#include "core/build_config.hpp"

#ifndef GBX_WEBDRIVER_AUTOMATION
#error "GBX_WEBDRIVER_AUTOMATION must be defined (0 or 1) by the build"
#endif

namespace gbx::host {
namespace {

#if GBX_WEBDRIVER_AUTOMATION
// "0.1.0" as three numbers; a part that does not read as one counts as 0.
std::array<guint64, 3> versionParts(std::string_view version) {
  std::array<guint64, 3> parts{};
  for (auto& part : parts) {
    const auto dot = version.find('.');
    const std::string_view text = version.substr(0, dot);
    (void)std::from_chars(text.data(), text.data() + text.size(), part);
    version = dot == std::string_view::npos ? std::string_view{} : version.substr(dot + 1);
  }
  return parts;
}

// transfer none: the view stays the main window's.
WebKitWebView* onCreateWebView(WebKitAutomationSession* /*session*/, gpointer view) {
  return WEBKIT_WEB_VIEW(view);
}

// Nothing here can throw (GLib's own allocation ends the process when memory
// runs out), so no exception can unwind into the caller's C frames.
void onAutomationStarted(WebKitWebContext* /*context*/, WebKitAutomationSession* session, gpointer view) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  g_autofree gchar* name = g_strndup(config::kProductName.data(), config::kProductName.size());
  webkit_application_info_set_name(info, name);
  const auto [major, minor, micro] = versionParts(config::kVersion);
  webkit_application_info_set_version(info, major, minor, micro);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  // The program has one window: every browsing context the driver asks for is its view.
  g_signal_connect_object(session, "create-web-view", G_CALLBACK(onCreateWebView), view, GConnectFlags{});
}
#endif

}  // namespace

bool webdriver_automation_built_in() {
  return GBX_WEBDRIVER_AUTOMATION != 0;
}

bool asks_for_automation(std::span<const char* const> args) {
  for (const char* arg : args) {
    if (arg == nullptr || std::string_view(arg) == "--") {
      return false;
    }
    if (std::string_view(arg) == kAutomationArgument) {
      return true;
    }
  }
  return false;
}

WebKitWebView* new_web_view(WebKitWebContext* context, bool automated) {
  return WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "is-ephemeral",
                                      webkit_web_context_is_ephemeral(context), "is-controlled-by-automation",
                                      automated ? TRUE : FALSE, nullptr));
}

void allow_automation(WebKitWebContext* context, WebKitWebView* view) {
#if GBX_WEBDRIVER_AUTOMATION
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect_object(context, "automation-started", G_CALLBACK(onAutomationStarted), view,
                          GConnectFlags{});
#else
  (void)context;
  (void)view;
#endif
}

}  // namespace gbx::host
