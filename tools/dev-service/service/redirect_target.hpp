#pragma once
// Where the stand-in browser sign-in may send the user back to: the program's
// loopback listener (http on 127.0.0.1, localhost or [::1], any port) or its
// glimmerbox: links. Anything else is refused: an open redirect would hand the
// one-time code to whatever site asked for it.
#include <string>
#include <string_view>

namespace gbx::devservice {

[[nodiscard]] bool isAllowedRedirect(std::string_view url);

// url with "code=<code>" added to its query (before any fragment).
[[nodiscard]] std::string withCode(std::string_view url, std::string_view code);

}  // namespace gbx::devservice
