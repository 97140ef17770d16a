/*
 * Carries JSON between the program and the page. Outgoing patches go through apply, which queues
 * them until the page reports ready and then passes them to send as script calls. Incoming script
 * messages reach onScriptMessage, which calls receive to parse them and run the handlers.
 */
#include "host/webview/web_page_view.hpp"

namespace gbx::host {
namespace {
// The signal detail "::gbx" in the constructor must spell the same name, or messages would not
// reach the callback.
constexpr const char* kHandlerName = "gbx";
}

WebPageView::WebPageView(WebKitWebView* view, const core::UnhandledErrors& errors)
    : view_(view), errors_(errors) {
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view_);
  // Connected before the handler is registered, so no message can arrive unheard; the destructor
  // undoes the two in reverse order.
  signal_ = g_signal_connect(manager, "script-message-received::gbx", G_CALLBACK(onScriptMessage), this);
  webkit_user_content_manager_register_script_message_handler(manager, kHandlerName);
}

WebPageView::~WebPageView() {
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view_);
  webkit_user_content_manager_unregister_script_message_handler(manager, kHandlerName);
  g_signal_handler_disconnect(manager, signal_);
}

void WebPageView::apply(const Json& patches) {
  if (!ready_) {
    held_.push_back(patches);
    return;
  }
  send(patches);
}

void WebPageView::onMessage(ui::PageMessageHandler handler) {
  handlers_.push_back(std::move(handler));
}

void WebPageView::send(const Json& patches) {
  // JSON is valid JavaScript; invalid UTF-8 in outside text is replaced, never passed through.
  const std::string script =
      "window.gbxApply(" + patches.dump(-1, ' ', false, Json::error_handler_t::replace) + ");";
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

void WebPageView::onScriptMessage(WebKitUserContentManager* /*manager*/, WebKitJavascriptResult* result,
                                  gpointer self) {
  auto* page = static_cast<WebPageView*>(self);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) {
    return;
  }
  g_autofree char* text = jsc_value_to_string(value);
  // The guard keeps a handler's exception from passing into WebKit's C code.
  core::guarded(page->errors_, [&] { page->receive(text != nullptr ? text : ""); });
}

void WebPageView::receive(const std::string& text) {
  // With exceptions switched off, malformed text parses to a discarded value, which is not an
  // object and is dropped below.
  Json message = Json::parse(text, nullptr, false);
  if (!message.is_object()) {
    return;  // the runtime only sends objects; anything else is ignored
  }
  if (ui::messageType(message) == "ready") {
    // A reload starts a fresh page: everything held is sent to it in order.
    ready_ = true;
    // The exchange empties held_, so a later ready does not send these patches again.
    for (const auto& patches : std::exchange(held_, {})) {
      send(patches);
    }
  }
  // Handlers see the ready message too, after the held patches have gone out, so whatever they
  // apply in reply follows those.
  for (const auto& handler : handlers_) {
    handler(message);
  }
}

}  // namespace gbx::host
