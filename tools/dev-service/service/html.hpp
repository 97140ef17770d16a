#pragma once
// HTML for the dev service's pages: every outside text goes through escape(),
// and every page goes out with a content-security policy that allows no script.
#include <string>
#include <string_view>

namespace httplib {
struct Response;
}

namespace gbx::devservice {

// Text safe inside element content and inside double-quoted attribute values.
[[nodiscard]] std::string escapeHtml(std::string_view text);

// A whole page: the title (escaped here), the style sheet and the body markup
// (already escaped by the caller).
[[nodiscard]] std::string htmlPage(std::string_view title, std::string_view body,
                                   std::string_view extraHead = "");

// Sends a page with the status and the headers every page carries.
void sendPage(httplib::Response& res, int status, const std::string& page);

}  // namespace gbx::devservice
