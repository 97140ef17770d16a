#pragma once
// The real page in the real web view, for tools and tests: a GTK window holding a
// WebKit view that loads the compiled-in page through the page scheme, with the
// program's own WebPageView in between. Waiting is done by running the GLib main
// context until the awaited answer arrives or a time limit passes.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/unhandled_errors.hpp"
#include "ui/controller/view/page_view.hpp"

namespace gbx::host {
class WebPageView;
}

namespace gbx::tools {

class PageWindow {
 public:
  // Opens a window of width x height pixels, loads the page and waits until its
  // view runtime has said "ready". GTK must be initialised (DisplaySession).
  static std::expected<std::unique_ptr<PageWindow>, std::string> open(int width, int height);

  PageWindow(const PageWindow&) = delete;
  PageWindow& operator=(const PageWindow&) = delete;
  ~PageWindow();

  // The program's page view over this window's web view.
  [[nodiscard]] ui::PageView& view();

  // The pictures the page scheme serves under /thumb/ and /preview/ (SVG markup by URL path).
  void setPictures(std::map<std::string, std::string> pictures);

  // Sends one patch list through the page view (applied in order with later calls).
  void apply(const Json& patches);

  // Evaluates a script in the page and gives its value as JSON (undefined is null).
  std::expected<Json, std::string> evaluate(std::string_view script);

  // Runs an async function body in the page and gives its awaited value as JSON.
  std::expected<Json, std::string> callAsync(std::string_view body);

  // Waits until every earlier patch is applied and two frames have been drawn.
  std::expected<void, std::string> settle();

  // Resizes the window and waits until the page sees the new width.
  std::expected<void, std::string> resize(int width, int height);

  // Takes the keyboard focus away from the window (to a second window) or gives
  // it back, as a user switching windows would.
  void setWindowFocused(bool focused);

  // Writes the visible page as a PNG file.
  std::expected<void, std::string> snapshot(const std::filesystem::path& png);

  // Messages the page has posted, in order, since the last clear.
  [[nodiscard]] const std::vector<Json>& messages() const { return messages_; }
  void clearMessages() { messages_.clear(); }

  // Runs the main context until pred holds or timeout passes; false on timeout.
  bool runUntil(const std::function<bool()>& pred,
                std::chrono::milliseconds timeout = std::chrono::seconds(20));

 private:
  struct Key {};

 public:
  PageWindow(Key /*only open() builds one*/, int width, int height);
  struct AsyncResult;  // defined in the .cpp

 private:
  std::expected<Json, std::string> waitFor(const std::shared_ptr<AsyncResult>& result, std::string_view what);
  static gboolean onLoadFailed(WebKitWebView* view, WebKitLoadEvent event, char* uri, GError* error,
                               gpointer self);

  struct Pictures;  // defined in the .cpp
  std::unique_ptr<Pictures> pictures_;
  GtkWidget* window_ = nullptr;
  GtkWidget* otherWindow_ = nullptr;  // takes the focus away, made on first use
  WebKitWebView* webView_ = nullptr;
  core::UnhandledErrors errors_;  // a page message handler that throws is written to standard error
  std::unique_ptr<host::WebPageView> pageView_;
  std::vector<Json> messages_;
  std::string loadError_;
};

}  // namespace gbx::tools
