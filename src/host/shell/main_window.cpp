#include "host/shell/main_window.hpp"

#include <string>

#include "host/shell/lean_web_view.hpp"
#include "host/shell/page_navigation.hpp"
#include "host/shell/webdriver_automation.hpp"
#include "host/shell/window_settings.hpp"
#include "host/webview/page_scheme.hpp"

namespace gbx::host {
namespace {

void setPreferDarkTheme(GtkWindow* window) {
  g_object_set(gtk_settings_get_for_screen(gtk_window_get_screen(window)),
               "gtk-application-prefer-dark-theme", TRUE, nullptr);
}

}  // namespace

// Keeps the view on the compiled-in page: navigations elsewhere and new windows are refused.
gboolean MainWindow::onDecidePolicy(WebKitWebView* /*view*/, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer self) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    return FALSE;  // the default handling
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // A check that cannot be made refuses the navigation.
  const bool allowed = core::guarded(static_cast<MainWindow*>(self)->errors_, false, [&] {
    return type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri != nullptr &&
           is_page_navigation_allowed(uri);
  });
  if (allowed) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

void MainPageView::apply(const Json& patches) {
  if (view_) {
    view_->apply(patches);
  }
}

void MainPageView::onMessage(ui::PageMessageHandler handler) {
  if (view_) {
    view_->onMessage(std::move(handler));
  }
}

MainWindow::MainWindow(GtkApplication* application, const core::UnhandledErrors& errors,
                       std::span<const core::EmbeddedFile> pageFiles, ui::PageImages* images, bool automated)
    : errors_(errors), context_(adopt(new_lean_web_context())) {
  // The page keeps nothing in the web view's own storage, so none is written to disk.
  registerPageScheme(context_.get(), pageFiles, images);

  window_ = retain(GTK_WINDOW(gtk_application_window_new(application)));
  GtkWindow* window = window_.get();
  gtk_window_set_title(window, std::string(kMainWindowTitle).c_str());
  gtk_window_set_default_size(window, kMainWindowWidth, kMainWindowHeight);
  GdkGeometry hints{};
  hints.min_width = kMainWindowMinWidth;
  hints.min_height = kMainWindowMinHeight;
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  setPreferDarkTheme(window);

  webView_ = retain(new_web_view(context_.get(), automated));
  apply_lean_settings(webView_.get());
  if (automated) {
    allow_automation(context_.get(), webView_.get());
  }
  g_signal_connect(webView_.get(), "decide-policy", G_CALLBACK(onDecidePolicy), this);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(webView_.get()));
  gtk_widget_show(GTK_WIDGET(webView_.get()));

  pageView_.view_ = std::make_unique<WebPageView>(webView_.get(), errors_);
  destroySignal_ = g_signal_connect(window, "destroy", G_CALLBACK(onDestroy), this);
  webkit_web_view_load_uri(webView_.get(), std::string(kPageUrl).c_str());
}

MainWindow::~MainWindow() {
  // The page's process would otherwise outlive the window for a while.
  webkit_web_view_terminate_web_process(webView_.get());
  if (!destroyed_) {
    g_signal_handler_disconnect(window_.get(), destroySignal_);
    pageView_.view_.reset();
    gtk_widget_destroy(GTK_WIDGET(window_.get()));
  }
}

void MainWindow::present() {  // NOLINT(readability-make-member-function-const): shows the window
  if (GtkWindow* w = window()) {
    gtk_window_present(w);
  }
}

void MainWindow::onDestroy(GtkWidget* /*widget*/, gpointer self) {
  auto* mainWindow = static_cast<MainWindow*>(self);
  mainWindow->destroyed_ = true;
  // The web view is still alive here: its container destroys it after this handler.
  core::guarded(mainWindow->errors_, [mainWindow] { mainWindow->pageView_.view_.reset(); });
}

}  // namespace gbx::host
