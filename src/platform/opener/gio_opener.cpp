/*
 * Hands URLs and folders to the desktop's default handler through GIO, each after a check of its
 * own. A URL must pass isOpenableUrl() and is then launched as given. A folder path must be
 * absolute and name a directory before it becomes a file URI, which goes straight to the launcher
 * and not through the URL patterns.
 */
#include "platform/opener/gio_opener.hpp"

#include <gio/gio.h>

#include "platform/scope/url_scope.hpp"

namespace gbx::platform {

std::expected<void, std::string> GioOpener::open(std::string_view url) {
  // A NUL would cut the URL short on its way to the system, past the check.
  if (url.find('\0') != std::string_view::npos || !isOpenableUrl(url)) {
    return std::unexpected("Not allowed to open URL " + std::string(url.substr(0, url.find('\0'))));
  }
  const std::string uri(url);
  g_autoptr(GError) error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    return std::unexpected(error != nullptr ? std::string(error->message) : "Failed to open URL " + uri);
  }
  return {};
}

std::expected<void, std::string> GioOpener::openFolder(const std::string& directory) {
  const std::string shown = directory.substr(0, directory.find('\0'));
  if (directory.find('\0') != std::string::npos || !g_path_is_absolute(directory.c_str())) {
    return std::unexpected("Not a folder: " + shown);
  }
  g_autoptr(GFile) folder = g_file_new_for_path(directory.c_str());
  // Without the no-follow flag a link is judged by its target. A path that does not exist gives
  // the unknown type, so it is refused here too.
  if (g_file_query_file_type(folder, G_FILE_QUERY_INFO_NONE, nullptr) != G_FILE_TYPE_DIRECTORY) {
    return std::unexpected("Not a folder: " + shown);
  }
  g_autofree char* uri = g_file_get_uri(folder);
  g_autoptr(GError) error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri, nullptr, &error)) {
    return std::unexpected(error != nullptr ? std::string(error->message) : "Failed to open folder " + shown);
  }
  return {};
}

}  // namespace gbx::platform
