/*
 * Decides whether a sign-in may send its user to a given address, and builds the address that
 * carries the one-time code there. isAllowedRedirect narrows the raw text in stages: forbidden
 * bytes, scheme, then the authority, which isLoopbackAuthority splits into host and port. withCode
 * does no checking, so a caller has to put the url through isAllowedRedirect first.
 */
#include "dev-service/service/redirect_target.hpp"

#include <algorithm>
#include <charconv>

#include "dev-service/stand_in/auth_directory.hpp"

namespace gbx::devservice {
namespace {

bool isLoopbackAuthority(std::string_view authority) {
  std::string_view host = authority;
  std::string_view port;
  // The bracketed form goes first because its address holds colons of its own, which the search
  // below would take for the start of the port.
  if (authority.starts_with("[::1]")) {
    host = authority.substr(0, 5);
    port = authority.substr(5);
  } else if (const auto colon = authority.find(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon);
  }
  const std::string lowered = standin::asciiLower(host);
  if (lowered != "127.0.0.1" && lowered != "localhost" && lowered != "[::1]") {
    return false;
  }
  if (port.empty()) {
    return true;
  }
  port.remove_prefix(1);  // the ':'
  int number = 0;
  const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
  // No port at all was accepted above, but a ':' must be followed by a full number: "localhost"
  // passes, "localhost:", "localhost:0" and "localhost:80x" do not.
  return !port.empty() && error == std::errc() && end == port.data() + port.size() && number > 0 &&
         number <= 65535;
}

}  // namespace

bool isAllowedRedirect(std::string_view url) {
  // No white space, control characters or backslashes: browsers read those in
  // ways a plain parser does not.
  if (url.empty() || std::ranges::any_of(url, [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7F || c == '\\';
      })) {
    return false;
  }
  const std::string lowered = standin::asciiLower(url.substr(0, std::min<std::size_t>(url.size(), 11)));
  if (lowered.starts_with("glimmerbox:")) {
    return true;
  }
  if (!lowered.starts_with("http://")) {
    return false;
  }
  const std::string_view rest = url.substr(7);
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  return isLoopbackAuthority(authority);  // user info ("a@b") never passes: '@' is not a loopback host
}

std::string withCode(std::string_view url, std::string_view code) {
  const auto hash = url.find('#');
  const std::string_view beforeFragment = url.substr(0, hash);
  std::string out(beforeFragment);
  if (out.find('?') == std::string::npos) {
    out += '?';
  } else if (!out.ends_with('?') && !out.ends_with('&')) {
    out += '&';
  }
  out += "code=";
  out += code;
  if (hash != std::string_view::npos) {
    out += url.substr(hash);
  }
  return out;
}

}  // namespace gbx::devservice
