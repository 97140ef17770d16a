/*
 * Hosts the page in a GTK window and turns WebKit's asynchronous calls into blocking ones. A call
 * such as evaluate() or snapshot() creates a shared AsyncResult, hands one reference to the WebKit
 * callback and then runs the GLib main context in runUntil() until the callback sets done. Page
 * messages and load errors arrive through the same main context and are collected in members.
 * Callbacks therefore run in the thread that waits, inside the wait, and the results need no lock.
 */
#include "page-snapshot/page_window.hpp"

#include <cairo.h>

#include <iostream>

#include "host/webview/page_scheme.hpp"
#include "host/webview/web_page_view.hpp"
#include "ui/page/page_assets.hpp"

namespace gbx::tools {
namespace {

// Lets unique_ptr drop a GObject reference, so early returns release it too.
template <typename T>
struct GObjectUnref {
  void operator()(T* object) const { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref<T>>;

// Takes over the error: the text is copied before g_clear_error frees it. A null error gives
// "unknown error".
std::string takeError(GError* error) {
  std::string text = error != nullptr && error->message != nullptr ? error->message : "unknown error";
  g_clear_error(&error);
  return text;
}

// Takes over the caller's reference to value and releases it on each path.
std::expected<Json, std::string> toJson(JSCValue* value) {
  GObjectPtr<JSCValue> owned(value);
  // JSON has no form for undefined, so it is mapped to null before the conversion, which would
  // otherwise yield no text.
  if (jsc_value_is_undefined(value) != FALSE) {
    return Json(nullptr);
  }
  g_autofree char* text = jsc_value_to_json(value, 0);
  if (text == nullptr) {
    return std::unexpected(std::string("the page's answer cannot be written as JSON"));
  }
  // Parsing without exceptions matters here: this runs inside a C callback, and a throw would have
  // to pass through GLib.
  Json parsed = Json::parse(text, nullptr, false);
  if (parsed.is_discarded()) {
    return std::unexpected(std::string("the page's answer is not valid JSON"));
  }
  return parsed;
}

struct SurfaceDestroy {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};

}  // namespace

// One answer from the web process: a script's value or a snapshot.
struct PageWindow::AsyncResult {
  // Set last by the callbacks, since waitFor() reads the other fields as soon as it is true.
  bool done = false;
  // Starts as a success holding null; a snapshot leaves it so and stores its image in surface.
  std::expected<Json, std::string> value = Json(nullptr);
  std::unique_ptr<cairo_surface_t, SurfaceDestroy> surface;
};

namespace {

// The callback owns one reference, so an answer that comes after a timeout
// writes to a live object.
using SharedResult = std::shared_ptr<PageWindow::AsyncResult>;

// A gpointer carries just an address, so a copy of the shared_ptr goes on the heap. The matching
// takeCallbackReference() frees it.
gpointer callbackReference(const SharedResult& result) {
  return std::make_unique<SharedResult>(result).release();
}

// Call it exactly once per callback: it copies the shared_ptr out and deletes the heap copy on
// return.
SharedResult takeCallbackReference(gpointer data) {
  std::unique_ptr<SharedResult> owned(static_cast<SharedResult*>(data));
  return *owned;
}

}  // namespace

// Fixture pictures by URL path, answered as the program answers the queue's.
struct PageWindow::Pictures final : ui::PageImages {
  std::map<std::string, std::string> svgByPath;
  core::Task<std::optional<ui::PageImage>> imageFor(std::string urlPath) override {
    // The whole path must equal a key of the map; an unknown path is answered with no image.
    const auto it = svgByPath.find(urlPath);
    if (it == svgByPath.end()) {
      co_return std::nullopt;
    }
    co_return ui::PageImage{it->second, "image/svg+xml"};
  }
};

void PageWindow::setPictures(std::map<std::string, std::string> pictures) {
  // Replaces the map inside the object and not the object, because the page scheme was given its
  // address.
  pictures_->svgByPath = std::move(pictures);
}

PageWindow::PageWindow(Key /*key*/, int width, int height)
    : pictures_(std::make_unique<Pictures>()), errors_(std::cerr) {
  // A fresh, ephemeral context: nothing of the page is written to the user's folders.
  GObjectPtr<WebKitWebContext> context(webkit_web_context_new_ephemeral());
  // The scheme is registered on the context before a view exists, so it is in place when open()
  // loads the page.
  host::registerPageScheme(context.get(), ui::page::embeddedFiles(), pictures_.get());
  // The view keeps its own reference to the context, so the local one may go at the end of the
  // constructor.
  webView_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(), nullptr));
  // Software drawing: Xvfb has no GPU, and snapshots must not depend on one.
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(webView_),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window_), width, height);
  // The container takes over the new view's floating reference; from here the view lives as long
  // as the window holds it.
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(webView_));
  pageView_ = std::make_unique<host::WebPageView>(webView_, errors_);
  // This handler and the signal below keep the address of this object, which is why open() builds
  // it on the heap and never moves it.
  pageView_->onMessage([this](const Json& message) { messages_.push_back(message); });
  g_signal_connect(webView_, "load-failed", G_CALLBACK(onLoadFailed), this);
  gtk_widget_show_all(window_);
}

PageWindow::~PageWindow() {
  if (webView_ != nullptr) {
    // Destroying the window must not call back into an object that is half gone.
    g_signal_handlers_disconnect_by_data(webView_, this);
  }
  // The page view works on the web view, so it goes before the window that owns that widget.
  pageView_.reset();
  if (otherWindow_ != nullptr) {
    gtk_widget_destroy(otherWindow_);
  }
  if (window_ != nullptr) {
    gtk_widget_destroy(window_);
  }
}

std::expected<std::unique_ptr<PageWindow>, std::string> PageWindow::open(int width, int height) {
  auto window = std::make_unique<PageWindow>(Key{}, width, height);
  webkit_web_view_load_uri(window->webView_, std::string(host::kPageUrl).c_str());
  PageWindow* raw = window.get();
  // The wait ends on success or on a load error, whichever comes first, so a failed load is
  // reported without sitting out the time limit.
  const bool ready = window->runUntil([raw] { return raw->pageView_->ready() || !raw->loadError_.empty(); });
  // Checked before ready, because runUntil() also returns true when the load failed.
  if (!window->loadError_.empty()) {
    return std::unexpected("the page did not load: " + window->loadError_);
  }
  if (!ready) {
    return std::unexpected(std::string("the page's view runtime did not say ready within 20 s"));
  }
  return window;
}

ui::PageView& PageWindow::view() {
  return *pageView_;
}

void PageWindow::apply(const Json& patches) {
  pageView_->apply(patches);
}

// The condition is tested once before the loop, so one that already holds returns without running
// any event, and a zero timeout still gets one test.
bool PageWindow::runUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // A periodic wake-up so that a blocking iteration never oversleeps the deadline.
  const guint wake = g_timeout_add(
      25, [](gpointer) { return gboolean{G_SOURCE_CONTINUE}; }, nullptr);
  bool held = pred();
  while (!held && std::chrono::steady_clock::now() < deadline) {
    // Blocks until some source has run; this is where WebKit's callbacks, page messages and
    // signals are delivered.
    g_main_context_iteration(nullptr, TRUE);
    held = pred();
  }
  g_source_remove(wake);
  return held;
}

// On a timeout the caller drops its reference while the callback keeps the other, so a late answer
// is written and then freed with it.
std::expected<Json, std::string> PageWindow::waitFor(const SharedResult& result, std::string_view what) {
  if (!runUntil([&result] { return result->done; })) {
    return std::unexpected(std::string(what) + " did not answer in time");
  }
  return result->value;
}

std::expected<Json, std::string> PageWindow::evaluate(std::string_view script) {
  auto result = std::make_shared<AsyncResult>();
  // The length is passed along because a string_view need not end in a zero byte. The lambda
  // captures nothing, as a C callback requires, and gets its result object through data.
  webkit_web_view_evaluate_javascript(
      webView_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* async, gpointer data) {
        const SharedResult out = takeCallbackReference(data);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), async, &error);
        out->value = value != nullptr ? toJson(value) : std::unexpected("script failed: " + takeError(error));
        out->done = true;
      },
      callbackReference(result));
  return waitFor(result, "the page's script");
}

std::expected<Json, std::string> PageWindow::callAsync(std::string_view body) {
  auto result = std::make_shared<AsyncResult>();
  const std::string owned(body);
  // Unlike evaluate(), this treats the text as the body of an async function: it may use await,
  // and the answer comes when the returned promise is settled.
  webkit_web_view_call_async_javascript_function(
      webView_, owned.c_str(), static_cast<gssize>(owned.size()), nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* async, gpointer data) {
        const SharedResult out = takeCallbackReference(data);
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), async, &error);
        out->value = value != nullptr ? toJson(value) : std::unexpected("script failed: " + takeError(error));
        out->done = true;
      },
      callbackReference(result));
  return waitFor(result, "the page's async script");
}

std::expected<void, std::string> PageWindow::settle() {
  // The first animation callback runs before a frame is painted and the nested one before the
  // next, so the frame between them has been drawn by then.
  auto settled = callAsync(
      "await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));"
      "return true;");
  if (!settled) {
    return std::unexpected(settled.error());
  }
  return {};
}

std::expected<void, std::string> PageWindow::resize(int width, int height) {
  gtk_window_resize(GTK_WINDOW(window_), width, height);
  // Each test is itself a wait, with evaluate() running the main context inside this runUntil(). A
  // failed script counts as "not yet", and both width and height must match.
  bool sized = runUntil([&] {
    auto seen = evaluate("[window.innerWidth, window.innerHeight]");
    return seen && *seen == Json::array({width, height});
  });
  if (!sized) {
    return std::unexpected("the page did not take the size " + std::to_string(width) + "x" +
                           std::to_string(height));
  }
  return settle();
}

void PageWindow::setWindowFocused(bool focused) {
  if (focused) {
    gtk_window_present(GTK_WINDOW(window_));
    gtk_widget_grab_focus(GTK_WIDGET(webView_));
    return;
  }
  // The second window is kept for later calls and destroyed with this object.
  if (otherWindow_ == nullptr) {
    otherWindow_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(otherWindow_), 100, 100);
    gtk_widget_show_all(otherWindow_);
  }
  gtk_window_present(GTK_WINDOW(otherWindow_));
}

std::expected<void, std::string> PageWindow::snapshot(const std::filesystem::path& png) {
  auto shot = std::make_shared<AsyncResult>();
  webkit_web_view_get_snapshot(
      webView_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* async, gpointer data) {
        const SharedResult out = takeCallbackReference(data);
        GError* error = nullptr;
        out->surface.reset(webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), async, &error));
        if (!out->surface) {
          // A missing surface becomes an error in value, so waitFor() reports it like a failed
          // script and the code below can rely on a surface.
          out->value = std::unexpected("the web view gave no snapshot: " + takeError(error));
        }
        out->done = true;
      },
      callbackReference(shot));
  auto taken = waitFor(shot, "the web view's snapshot");
  if (!taken) {
    return std::unexpected(taken.error());
  }
  const cairo_status_t written = cairo_surface_write_to_png(shot->surface.get(), png.c_str());
  if (written != CAIRO_STATUS_SUCCESS) {
    return std::unexpected("cannot write " + png.string() + ": " + cairo_status_to_string(written));
  }
  return {};
}

gboolean PageWindow::onLoadFailed(WebKitWebView* /*view*/, WebKitLoadEvent /*event*/, char* uri,
                                  GError* error, gpointer self) {
  auto* window = static_cast<PageWindow*>(self);
  // The separator makes this text non-empty even without a URI, and open() takes a non-empty text
  // as the sign of failure.
  window->loadError_ = std::string(uri != nullptr ? uri : "") + ": " +
                       (error != nullptr && error->message != nullptr ? error->message : "unknown error");
  // FALSE lets WebKit go on with its own handling of the failure.
  return FALSE;
}

}  // namespace gbx::tools
