#pragma once
// PageView over a WebKit web view: patches go to the page's view runtime
// (window.gbxApply) in order, and messages come back through the "gbx" script
// message handler. Patches applied before the runtime has said "ready" are held
// and sent, in order, once it has. A message handler that throws is reported
// through UnhandledErrors and the next message is handled as usual.
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "core/unhandled_errors.hpp"
#include "ui/controller/view/page_view.hpp"

namespace gbx::host {

class WebPageView final : public ui::PageView {
 public:
  // Registers the message handler on the view's user content manager. The view
  // and errors must outlive this object.
  WebPageView(WebKitWebView* view, const core::UnhandledErrors& errors);
  ~WebPageView() override;
  WebPageView(const WebPageView&) = delete;
  WebPageView& operator=(const WebPageView&) = delete;

  void apply(const Json& patches) override;
  void onMessage(ui::PageMessageHandler handler) override;

  [[nodiscard]] bool ready() const { return ready_; }

 private:
  static void onScriptMessage(WebKitUserContentManager* manager, WebKitJavascriptResult* result,
                              gpointer self);
  void receive(const std::string& text);
  void send(const Json& patches);

  WebKitWebView* view_;
  const core::UnhandledErrors& errors_;
  gulong signal_ = 0;
  bool ready_ = false;
  std::vector<Json> held_;
  std::vector<ui::PageMessageHandler> handlers_;
};

}  // namespace gbx::host
