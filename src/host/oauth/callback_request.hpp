#pragma once
// What one request to the loopback listener announces, decided from its
// request line alone.
#include <optional>
#include <string>
#include <string_view>

namespace gbx::host {

// The callback URL to emit for a request line (the raw bytes read, up to and
// including the first line feed), or nullopt when the request announces nothing:
//   GET /auth/callback... HTTP/x  -> "http://127.0.0.1:38965" + the path, verbatim
//   GET /__capture?...u=<v>... HTTP/x -> the first "u" value, form-decoded
[[nodiscard]] std::optional<std::string> callback_url_for_request_line(std::string_view lineBytes);

}  // namespace gbx::host
