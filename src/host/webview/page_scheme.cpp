/*
 * Answers the web view's requests from two sources: files compiled into the program and pictures
 * supplied by PageImages. WebKit calls handleRequest, which runs route; route answers with a file
 * or a 404 at once, but hands a picture path to the coroutine answerPicture, which may reply
 * later. Both ways end in respondWith, which builds the WebKit response. A SchemeFiles, owned by
 * the scheme's registration, carries the two sources to the callback.
 */
#include "host/webview/page_scheme.hpp"

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "core/spawn.hpp"

namespace gbx::host {
namespace {

// WebKit's user data for the scheme. It borrows both members, so what they refer to must outlive
// it; with images null, picture paths are looked up as ordinary files.
struct SchemeFiles {
  std::span<const core::EmbeddedFile> files;
  ui::PageImages* images = nullptr;
};

constexpr std::string_view kNotFound = "Not Found";

// Compares whole names, case included, after dropping one leading slash: "/index.html" finds
// "index.html", while "/" searches for an empty name and is not turned into an index page.
const core::EmbeddedFile* findFile(std::span<const core::EmbeddedFile> files, std::string_view path) {
  if (path.starts_with('/')) {
    path.remove_prefix(1);
  }
  for (const auto& file : files) {
    if (file.name == path) {
      return &file;
    }
  }
  return nullptr;
}

// Takes over the caller's reference to data. The stream holds a reference of its own, so this one
// can be dropped as soon as the stream exists; the size is read before that.
void respondWith(WebKitURISchemeRequest* request, int status, const char* reason, std::string_view mime,
                 GBytes* data) {
  const gsize size = g_bytes_get_size(data);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
  g_bytes_unref(data);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), reason);
  webkit_uri_scheme_response_set_content_type(response, std::string(mime).c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

// Bytes compiled into the program: served where they are.
void respond(WebKitURISchemeRequest* request, int status, const char* reason, std::string_view mime,
             std::span<const unsigned char> bytes) {
  respondWith(request, status, reason, mime, g_bytes_new_static(bytes.data(), bytes.size()));
}

void respondNotFound(WebKitURISchemeRequest* request) {
  respond(request, 404, "Not Found", "text/plain",
          std::span(reinterpret_cast<const unsigned char*>(kNotFound.data()), kNotFound.size()));
}

// Bytes made at run time: the response owns them.
void respondOwned(WebKitURISchemeRequest* request, const std::string& mime, std::string bytes) {
  // The string sits on the heap so that its bytes keep their address while WebKit reads them. The
  // free function deletes it with the last reference to the GBytes, and release gives up ownership
  // here once the GBytes has it.
  auto owned = std::make_unique<std::string>(std::move(bytes));
  GBytes* data = g_bytes_new_with_free_func(
      owned->data(), owned->size(),
      [](gpointer text) { std::unique_ptr<std::string>(static_cast<std::string*>(text)); }, owned.get());
  (void)owned.release();
  respondWith(request, 200, "OK", mime, data);
}

// The closing slash is part of the match: "/thumb/7" is a picture path, "/thumb" is not.
bool isPicturePath(std::string_view path) {
  return path.starts_with("/thumb/") || path.starts_with("/preview/");
}

// Answers a picture request once the controller has the picture; the request is
// kept alive until then.
core::Task<void> answerPicture(ui::PageImages& images, WebKitURISchemeRequest* request, std::string path) {
  const std::unique_ptr<WebKitURISchemeRequest, decltype(&g_object_unref)> held(
      static_cast<WebKitURISchemeRequest*>(g_object_ref(request)), &g_object_unref);
  std::optional<ui::PageImage> image;
  try {
    image = co_await images.imageFor(std::move(path));
  } catch (...) {
    // A picture that could not be made is answered like one that does not exist, so the page still
    // gets a reply.
    image.reset();
  }
  if (!image) {
    respondNotFound(held.get());
    co_return;
  }
  respondOwned(held.get(), image->mimeType, std::move(image->bytes));
}

void route(WebKitURISchemeRequest* request, const SchemeFiles& scheme, bool& handedOver) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  // Only the page's own origin is served; deep links such as glimmerbox://auth/... are not pages.
  g_autoptr(GUri) parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  // A URI that does not parse, or has no host, leaves host null and so ends in a 404.
  const char* host = parsed != nullptr ? g_uri_get_host(parsed) : nullptr;
  const bool ownOrigin = host != nullptr && std::string_view(host) == "localhost" && path != nullptr;
  if (ownOrigin && scheme.images != nullptr && isPicturePath(path)) {
    // Set before the spawn, because from here the coroutine does the answering: if spawn throws,
    // handleRequest must not add a second answer.
    handedOver = true;
    core::spawn(answerPicture(*scheme.images, request, path));
    return;
  }
  const core::EmbeddedFile* file = ownOrigin ? findFile(scheme.files, path) : nullptr;
  if (file == nullptr) {
    respondNotFound(request);
    return;
  }
  respond(request, 200, "OK", mimeTypeForAsset(file->name), file->bytes);
}

// Called by WebKit from the main loop: nothing may throw out of it, and every
// request gets an answer.
void handleRequest(WebKitURISchemeRequest* request, gpointer userData) {
  bool handedOver = false;
  try {
    route(request, *static_cast<const SchemeFiles*>(userData), handedOver);
  } catch (...) {
    if (!handedOver) {
      respondNotFound(request);
    }
  }
}

}  // namespace

std::string_view mimeTypeForAsset(std::string_view path) {
  struct Entry {
    std::string_view extension;
    std::string_view mime;
  };
  static constexpr std::array kTypes = {
      Entry{".html", "text/html; charset=utf-8"},
      Entry{".js", "text/javascript; charset=utf-8"},
      Entry{".css", "text/css; charset=utf-8"},
      Entry{".svg", "image/svg+xml"},
      Entry{".png", "image/png"},
      Entry{".json", "application/json"},
  };
  // Case counts and the end of the name decides: "app.min.js" is JavaScript, "LOGO.PNG" falls
  // through to the general type. The order of entries is free, since ".json" does not end in
  // ".js".
  for (const auto& entry : kTypes) {
    if (path.ends_with(entry.extension)) {
      return entry.mime;
    }
  }
  return "application/octet-stream";
}

void registerPageScheme(WebKitWebContext* context, std::span<const core::EmbeddedFile> files,
                        ui::PageImages* images) {
  // Ownership passes to the registration, whose destroy callback deletes the struct.
  auto owned = std::make_unique<SchemeFiles>(SchemeFiles{files, images});
  webkit_web_context_register_uri_scheme(
      context, std::string(kPageScheme).c_str(), handleRequest, owned.release(),
      [](gpointer data) { std::unique_ptr<SchemeFiles>(static_cast<SchemeFiles*>(data)); });
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context),
                                                        std::string(kPageScheme).c_str());
}

}  // namespace gbx::host
