#pragma once
// The window labelled "main": a GTK application window holding the web view
// that shows the compiled-in page, and the PageView through which the UI layer
// reaches that page.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <span>

#include "core/embedded_file.hpp"
#include "core/unhandled_errors.hpp"
#include "host/shell/gobject_ptr.hpp"
#include "host/webview/web_page_view.hpp"
#include "ui/controller/view/page_images.hpp"

namespace gbx::host {

// Stays valid for the life of the MainWindow. Once the window has been
// destroyed, patches are dropped and no more messages arrive.
class MainPageView final : public ui::PageView {
 public:
  void apply(const Json& patches) override;
  void onMessage(ui::PageMessageHandler handler) override;

 private:
  friend class MainWindow;
  std::unique_ptr<WebPageView> view_;
};

class MainWindow {
 public:
  // Creates the window (not yet shown) and starts loading the page from files;
  // images (may be null) answers the page's picture URLs. What escapes a handler
  // of the window, its view or its page goes to errors, which must outlive it.
  // automated: the program was started by WebKitWebDriver (webdriver_automation.hpp).
  MainWindow(GtkApplication* application, const core::UnhandledErrors& errors,
             std::span<const core::EmbeddedFile> pageFiles, ui::PageImages* images = nullptr,
             bool automated = false);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Shows the window and gives it the focus.
  void present();

  // nullptr once the window has been destroyed (really closed).
  [[nodiscard]] GtkWindow* window() const { return destroyed_ ? nullptr : window_.get(); }
  [[nodiscard]] WebKitWebView* webView() const { return webView_.get(); }
  [[nodiscard]] ui::PageView& pageView() { return pageView_; }

 private:
  static gboolean onDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer self);
  static void onDestroy(GtkWidget* widget, gpointer self);

  const core::UnhandledErrors& errors_;
  GObjectPtr<WebKitWebContext> context_;
  GObjectPtr<GtkWindow> window_;
  GObjectPtr<WebKitWebView> webView_;
  MainPageView pageView_;
  bool destroyed_ = false;
  gulong destroySignal_ = 0;
};

}  // namespace gbx::host
