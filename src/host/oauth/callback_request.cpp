#include "host/oauth/callback_request.hpp"

#include "core/text.hpp"
#include "host/oauth/callback_page.hpp"
#include "host/oauth/form_urlencoded.hpp"

namespace gbx::host {

std::optional<std::string> callback_url_for_request_line(std::string_view lineBytes) {
  // A line that is not valid UTF-8 counts as empty.
  const std::string_view line = core::isValidUtf8(lineBytes) ? core::trimUnicodeWhiteSpace(lineBytes) : "";
  constexpr std::string_view kGet = "GET ";
  if (!line.starts_with(kGet)) {
    return std::nullopt;
  }
  const std::string_view target = line.substr(kGet.size());
  const std::size_t versionAt = target.find(" HTTP/");
  if (versionAt == std::string_view::npos) {
    return std::nullopt;
  }
  // The path is taken verbatim: escapes stay encoded and the query stays attached.
  const std::string_view path = target.substr(0, versionAt);
  if (path.starts_with("/auth/callback")) {
    return std::string(kOAuthListenOrigin) + std::string(path);
  }
  constexpr std::string_view kCapture = "/__capture?";
  if (path.starts_with(kCapture)) {
    return first_form_value(path.substr(kCapture.size()), "u");
  }
  return std::nullopt;
}

}  // namespace gbx::host
