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

}  // namespace gbx::platform
