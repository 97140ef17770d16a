#pragma once
// The loopback listener's fixed address, redirect URL and the one response it
// gives every connection.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

namespace gbx::host {

inline constexpr std::uint16_t kOAuthListenPort = 38965;
inline constexpr std::string_view kOAuthListenOrigin = "http://127.0.0.1:38965";
inline constexpr std::string_view kOAuthRedirectUrl =
    "http://127.0.0.1:38965/auth/callback?platform=desktop&return_to=glimmerbox%3A%2F%2Fauth%2Fcallback";

// The sign-in-complete page. Browsers never send a URL's fragment to a server,
// so its script sends the page's full address back on /__capture when there is one.
inline constexpr std::string_view kCallbackPageBody =
    "<!doctype html><html><body><h3>Glimmerbox sign-in complete.</h3><p>You can close this tab.</p><script>"
    "(function(){if(window.location.hash&&window.location.hash.length>1){var "
    "u=encodeURIComponent(window.location.href);fetch('/__capture?u='+u).catch(function(){});}})();"
    "</script></body></html>";

// No Content-Length: closing the connection marks the end of the body.
inline constexpr std::string_view kCallbackResponseHead =
    "HTTP/1.1 200 OK\r\n"
    "Content-Type: text/html; charset=utf-8\r\n"
    "Connection: close\r\n"
    "\r\n";

inline constexpr auto kCallbackResponseBytes = [] {
  std::array<char, kCallbackResponseHead.size() + kCallbackPageBody.size()> bytes{};
  std::copy(kCallbackResponseHead.begin(), kCallbackResponseHead.end(), bytes.begin());
  std::copy(kCallbackPageBody.begin(), kCallbackPageBody.end(), bytes.begin() + kCallbackResponseHead.size());
  return bytes;
}();

inline constexpr std::string_view kCallbackResponse{kCallbackResponseBytes.data(),
                                                    kCallbackResponseBytes.size()};

static_assert(kOAuthRedirectUrl.size() == 98);
static_assert(kCallbackPageBody.size() == 291);
static_assert(kCallbackResponse.size() == 369);

}  // namespace gbx::host
