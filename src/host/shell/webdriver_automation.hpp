#pragma once
// Being driven by WebKitWebDriver, in the builds that allow it (dev and test
// builds; release builds leave it out). The driver starts the program with
// "--automation"; the web context then accepts the driver's session, the view
// is created as controlled by automation, and each session is handed that view.
#include <webkit2/webkit2.h>

#include <span>
#include <string_view>

namespace gbx::host {

inline constexpr std::string_view kAutomationArgument = "--automation";

// Whether this build can be driven at all (the GLIMMERBOX_WEBDRIVER build option).
[[nodiscard]] bool webdriver_automation_built_in();

// Whether the arguments after the program name ask for automation ("--"
// ends the options; what follows is links).
[[nodiscard]] bool asks_for_automation(std::span<const char* const> args);

// A web view for the context, controlled by automation when automated is true.
[[nodiscard]] WebKitWebView* new_web_view(WebKitWebContext* context, bool automated);

// Lets the driver start sessions on context and gives each of them view, which
// must have been made by new_web_view(context, true). Does nothing in a build
// without automation.
void allow_automation(WebKitWebContext* context, WebKitWebView* view);

}  // namespace gbx::host
