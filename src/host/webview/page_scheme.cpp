#include "host/webview/page_scheme.hpp"

#include <array>
#include <memory>
#include <string>

namespace gbx::host {
namespace {

struct SchemeFiles {
  std::span<const core::EmbeddedFile> files;
};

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

void respond(WebKitURISchemeRequest* request, int status, const char* reason, std::string_view mime,
             std::span<const unsigned char> bytes) {
  GBytes* data = g_bytes_new_static(bytes.data(), bytes.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
  g_bytes_unref(data);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(bytes.size()));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), reason);
  webkit_uri_scheme_response_set_content_type(response, std::string(mime).c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void handleRequest(WebKitURISchemeRequest* request, gpointer userData) {
  const auto* scheme = static_cast<const SchemeFiles*>(userData);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  // Only the page's own origin is served; deep links such as glimmerbox://auth/... are not pages.
  g_autoptr(GUri) parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  const char* host = parsed != nullptr ? g_uri_get_host(parsed) : nullptr;
  const core::EmbeddedFile* file = nullptr;
  if (host != nullptr && std::string_view(host) == "localhost" && path != nullptr) {
    file = findFile(scheme->files, path);
  }
  if (file == nullptr) {
    static constexpr std::string_view kNotFound = "Not Found";
    respond(request, 404, "Not Found", "text/plain",
            std::span(reinterpret_cast<const unsigned char*>(kNotFound.data()), kNotFound.size()));
    return;
  }
  respond(request, 200, "OK", mimeTypeForAsset(file->name), file->bytes);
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
  for (const auto& entry : kTypes) {
    if (path.ends_with(entry.extension)) {
      return entry.mime;
    }
  }
  return "application/octet-stream";
}

void registerPageScheme(WebKitWebContext* context, std::span<const core::EmbeddedFile> files) {
  auto owned = std::make_unique<SchemeFiles>(SchemeFiles{files});
  webkit_web_context_register_uri_scheme(
      context, std::string(kPageScheme).c_str(), handleRequest, owned.release(),
      [](gpointer data) { std::unique_ptr<SchemeFiles>(static_cast<SchemeFiles*>(data)); });
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context),
                                                        std::string(kPageScheme).c_str());
}

}  // namespace gbx::host
