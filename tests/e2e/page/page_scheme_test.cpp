// The page scheme in a real web view: what it serves, and that every address it
// does not serve (another host, a picture token nobody gave out, a picture whose
// maker fails) answers 404 and reaches no file.
#include "host/webview/page_scheme.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "e2e/page/page_test.hpp"
#include "ui/page/page_assets.hpp"

namespace gbx::test {
namespace {

// Deleter for GObjects held in a unique_ptr. It needs no null check, since unique_ptr calls its
// deleter only for a pointer that is not null.
template <typename T>
struct GObjectUnref {
  void operator()(T* object) const { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref<T>>;

// Pictures by URL path; each ask is noted. `failing` makes every ask throw,
// `failingAtOnce` makes the call itself throw before any picture task exists.
class StubImages final : public ui::PageImages {
 public:
  std::map<std::string, ui::PageImage> known;
  bool failing = false;
  bool failingAtOnce = false;
  // Filled before either kind of failure, so asks that end in an exception are noted too.
  std::vector<std::string> asked;

  // Not a coroutine itself, so the note and the throw for failingAtOnce happen during the call and
  // reach the caller directly. The rest is left to lookUp, where a throw goes through the task
  // instead.
  core::Task<std::optional<ui::PageImage>> imageFor(std::string urlPath) override {
    asked.push_back(urlPath);
    if (failingAtOnce) {
      throw std::runtime_error("no picture maker");
    }
    return lookUp(std::move(urlPath));
  }

 private:
  // A coroutine, so its exception is handed to the task's promise. The path is taken by value
  // because the coroutine's frame may outlive the caller's text.
  core::Task<std::optional<ui::PageImage>> lookUp(std::string urlPath) {
    if (failing) {
      throw std::runtime_error("the picture could not be made");
    }
    const auto it = known.find(urlPath);
    if (it == known.end()) {
      co_return std::nullopt;
    }
    co_return it->second;
  }
};

struct Answer {
  unsigned status = 0;
  std::string mimeType;
  std::string body;
};

// A web view of its own over a context with the page scheme, loading one
// address at a time as a page and reading back what the scheme answered.
class SchemeProbe {
 public:
  // The scheme is registered before the view exists, so that even the first load finds it. It gets
  // a plain pointer to images, which must therefore outlive the probe; the fixture's member does.
  explicit SchemeProbe(ui::PageImages& images) : context_(webkit_web_context_new_ephemeral()) {
    host::registerPageScheme(context_.get(), ui::page::embeddedFiles(), &images);
    // The context can be given to a web view only while it is being constructed.
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(), nullptr));
    window_ = gtk_offscreen_window_new();
    // The container takes over the view's floating reference. The window thus owns the view, and
    // view_ is a plain pointer that is valid only as long as the window.
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_widget_show_all(window_);
    // WebKit reports the finished state after a failed load as well, so loaded_ means that the
    // load is over, not that it went well. The status tells the rest.
    g_signal_connect(view_, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                       if (event == WEBKIT_LOAD_FINISHED) {
                         static_cast<SchemeProbe*>(self)->loaded_ = true;
                       }
                     }),
                     this);
  }
  // The signal handler holds the address of this object, so a copy would not get the signals and
  // would destroy the same window again.
  SchemeProbe(const SchemeProbe&) = delete;
  SchemeProbe& operator=(const SchemeProbe&) = delete;
  // Disconnects while the view still exists, so that no load signal sent during the teardown
  // reaches a probe that is going away.
  ~SchemeProbe() {
    g_signal_handlers_disconnect_by_data(view_, this);
    gtk_widget_destroy(window_);
  }

  // Loads one address and waits twice, first for the end of the load and then for the body, which
  // WebKit hands over in a callback of its own. It throws when either takes too long or when there
  // is no response at all.
  Answer load(const std::string& uri) {
    // Reset before the load starts, or the flag of the load before would end the wait at once.
    loaded_ = false;
    webkit_web_view_load_uri(view_, uri.c_str());
    runUntil([this] { return loaded_; }, "the load of " + uri);
    WebKitWebResource* resource = webkit_web_view_get_main_resource(view_);
    WebKitURIResponse* response = resource != nullptr ? webkit_web_resource_get_response(resource) : nullptr;
    if (response == nullptr) {
      throw std::runtime_error("no response for " + uri);
    }
    Answer answer;
    answer.status = webkit_uri_response_get_status_code(response);
    const char* mime = webkit_uri_response_get_mime_type(response);
    answer.mimeType = mime != nullptr ? mime : "";

    // Lives on this stack frame and is filled by the callback, so the function waits for done
    // before it reads the bytes.
    struct Body {
      bool done = false;
      std::string bytes;
    } body;
    webkit_web_resource_get_data(
        resource, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          auto* out = static_cast<Body*>(data);
          gsize size = 0;
          g_autofree guchar* bytes =
              webkit_web_resource_get_data_finish(WEBKIT_WEB_RESOURCE(source), result, &size, nullptr);
          if (bytes != nullptr) {
            // Copied with the given size, since a picture may contain zero bytes.
            out->bytes.assign(reinterpret_cast<const char*>(bytes), size);
          }
          // Set even when no bytes came, so that an empty or failed read ends the wait with an
          // empty body.
          out->done = true;
        },
        &body);
    runUntil([&] { return body.done; }, "the body of " + uri);
    answer.body = std::move(body.bytes);
    return answer;
  }

 private:
  // Turns the main loop by hand, because the load and its callbacks make progress only there. Each
  // turn returns at once when nothing is pending, and the pause of a millisecond keeps the loop
  // from using a whole processor. The limit is 20 seconds per wait, so one load may take up to
  // twice that.
  static void runUntil(const std::function<bool()>& done, const std::string& what) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) {
        throw std::runtime_error("waited in vain for " + what);
      }
      g_main_context_iteration(nullptr, FALSE);
      if (!done()) {
        g_usleep(1000);
      }
    }
  }

  // The destructor's body destroys the window and its view first; the context is released after
  // that, with the members.
  GObjectPtr<WebKitWebContext> context_;
  WebKitWebView* view_ = nullptr;
  GtkWidget* window_ = nullptr;
  bool loaded_ = false;
};

class PageSchemeTest : public ::testing::Test {
 protected:
  // GTK needs its display before the first widget is made, so this comes before any test builds a
  // probe.
  void SetUp() override { sharedDisplay(); }
  StubImages images;
};

// Pictures are looked up by the path with its leading slash and without scheme or host.
TEST_F(PageSchemeTest, ServesThePageAndThePicturesItGaveOut) {
  images.known["/thumb/0123456789abcdef0123456789abcdef"] = {"<svg xmlns='http://www.w3.org/2000/svg'/>",
                                                             "image/svg+xml"};
  SchemeProbe probe(images);
  const Answer page = probe.load("glimmerbox://localhost/index.html");
  EXPECT_EQ(page.status, 200U);
  EXPECT_EQ(page.mimeType, "text/html");
  EXPECT_NE(page.body.find("Content-Security-Policy"), std::string::npos);

  const Answer picture = probe.load("glimmerbox://localhost/thumb/0123456789abcdef0123456789abcdef");
  EXPECT_EQ(picture.status, 200U);
  EXPECT_EQ(picture.mimeType, "image/svg+xml");
  EXPECT_EQ(picture.body, "<svg xmlns='http://www.w3.org/2000/svg'/>");
}

// The token is known under both picture paths, so an answer that ignored the host would find the
// picture and give it away.
TEST_F(PageSchemeTest, EveryOtherAddressAnswers404AndReachesNoPicture) {
  const std::string token = "0123456789abcdef0123456789abcdef";
  images.known["/thumb/" + token] = {"secret picture", "image/png"};
  images.known["/preview/" + token] = {"secret picture", "image/png"};
  SchemeProbe probe(images);
  const struct {
    const char* name;
    std::string uri;
  } cases[] = {
      {"another host's page", "glimmerbox://evil.test/index.html"},
      {"another host's picture", "glimmerbox://evil.test/thumb/" + token},
      {"a host that only begins like ours", "glimmerbox://localhost.evil.test/preview/" + token},
      {"a deep link", "glimmerbox://auth/callback"},
      {"a file the page does not have", "glimmerbox://localhost/secrets.json"},
      {"a picture token nobody gave out", "glimmerbox://localhost/thumb/ffffffffffffffffffffffffffffffff"},
      {"a preview token nobody gave out", "glimmerbox://localhost/preview/ffffffffffffffffffffffffffffffff"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Answer answer = probe.load(c.uri);
    EXPECT_EQ(answer.status, 404U);
    // Cut to 80 characters to keep the report short if a whole page comes back; a longer body
    // still differs from the expected text.
    EXPECT_EQ(answer.body.substr(0, 80), "Not Found");
  }
  // Only the two unknown tokens of our own host were asked for.
  EXPECT_EQ(images.asked, (std::vector<std::string>{"/thumb/ffffffffffffffffffffffffffffffff",
                                                    "/preview/ffffffffffffffffffffffffffffffff"}));
}

TEST_F(PageSchemeTest, APictureWhoseMakerFailsAnswers404AndThePageGoesOn) {
  SchemeProbe probe(images);
  // The first round sets failing and the second failingAtOnce, so the scheme meets both an
  // exception from the task and one from the call itself.
  for (const bool atOnce : {false, true}) {
    SCOPED_TRACE(atOnce ? "throws when asked" : "fails while making it");
    images.failing = !atOnce;
    images.failingAtOnce = atOnce;
    const Answer answer = probe.load("glimmerbox://localhost/thumb/0123456789abcdef0123456789abcdef");
    EXPECT_EQ(answer.status, 404U);
    EXPECT_EQ(answer.body, "Not Found");
  }
  images.failing = false;
  images.failingAtOnce = false;
  // Loaded through the same probe, which shows that the two failures did not stop the scheme from
  // answering.
  EXPECT_EQ(probe.load("glimmerbox://localhost/index.html").status, 200U);
}

}  // namespace
}  // namespace gbx::test
