/*
 * Turns a path into a cache entry's name in two steps: fileUriOf resolves and percent-encodes the
 * path, then cacheEntryName hashes the exact bytes of that URI, so spellings that resolve to one
 * path share one entry.
 */
#include "platform/thumbnails/cache_names.hpp"

#include <glib.h>

#include <memory>

#include "platform/scope/path_scope.hpp"

namespace gbx::platform {
namespace {

struct GFree {
  void operator()(gchar* text) const { g_free(text); }
};
using GText = std::unique_ptr<gchar, GFree>;

}  // namespace

std::expected<std::string, std::string> fileUriOf(const std::string& path) {
  const auto normal = normaliseAbsolute(path);
  if (!normal) {
    return std::unexpected("not an absolute path: " + path);
  }
  GError* error = nullptr;
  const GText uri(g_filename_to_uri(normal->c_str(), nullptr, &error));
  if (!uri) {
    // The message is copied into text before g_clear_error frees the error that holds it.
    std::string text = "no file URI for " + path + ": " + (error != nullptr ? error->message : "");
    g_clear_error(&error);
    return std::unexpected(std::move(text));
  }
  return std::string(uri.get());
}

std::string cacheEntryName(std::string_view uri) {
  const GText md5(
      g_compute_checksum_for_data(G_CHECKSUM_MD5, reinterpret_cast<const guchar*>(uri.data()), uri.size()));
  return std::string(md5.get()) + ".png";
}

}  // namespace gbx::platform
