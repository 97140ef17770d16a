/*
 * Builds lists of URL patterns and tests URLs against them with globMatch(). The factories derive
 * their patterns from a base URL without its trailing slashes; allows() refuses dot segments first
 * and then needs one matching pattern. isOpenableUrl() stands apart, with fixed patterns and no
 * look at the path.
 */
#include "platform/scope/url_scope.hpp"

#include <algorithm>
#include <array>

#include "core/text.hpp"
#include "platform/scope/glob.hpp"

namespace gbx::platform {
namespace {

std::string trimTrailingSlash(std::string_view base) {
  while (!base.empty() && base.back() == '/') {
    base.remove_suffix(1);
  }
  return std::string(base);
}

// True when the path part of url (before "?" or "#") has a "." or ".." segment.
bool hasDotSegment(std::string_view url) {
  const auto schemeEnd = url.find("://");
  std::string_view rest = schemeEnd == std::string_view::npos ? url : url.substr(schemeEnd + 3);
  const auto pathStart = rest.find('/');
  if (pathStart == std::string_view::npos) {
    return false;
  }
  std::string_view path = rest.substr(pathStart);
  path = path.substr(0, path.find_first_of("?#"));
  std::string decoded = core::lowerAscii(path);
  // Lower case lets "%2E" match as well, so "/api/logs/%2E%2e/x" becomes "/api/logs/../x". The
  // search resumes at the replaced position and still ends, because neither replacement contains a
  // "%".
  for (std::string_view enc : {"%2e", "%2f", "%5c"}) {
    for (auto pos = decoded.find(enc); pos != std::string::npos; pos = decoded.find(enc, pos)) {
      decoded.replace(pos, 3, enc == "%2e" ? "." : "/");
    }
  }
  std::replace(decoded.begin(), decoded.end(), '\\', '/');
  std::size_t start = 0;
  while (start <= decoded.size()) {
    // min() turns "not found" into the end of the text, so the last segment is checked too:
    // "/a/.." gives "", "a" and "..".
    const auto end = std::min(decoded.find('/', start), decoded.size());
    const std::string_view segment = std::string_view(decoded).substr(start, end - start);
    if (segment == "." || segment == "..") {
      return true;
    }
    start = end + 1;
  }
  return false;
}

}  // namespace

UrlScope UrlScope::apiPatterns(std::string_view apiBaseUrl) {
  const std::string base = trimTrailingSlash(apiBaseUrl);
  std::vector<std::string> patterns;
  for (std::string_view path : {"/api/logs", "/api/screenshots", "/api/subscription/status"}) {
    patterns.push_back(base + std::string(path));
    // Two patterns for each path, because a single "/api/logs*" would also let "/api/logsother"
    // through.
    patterns.push_back(base + std::string(path) + "/*");
  }
  return UrlScope(std::move(patterns));
}

UrlScope UrlScope::authPatterns(std::string_view supabaseUrl) {
  return UrlScope({trimTrailingSlash(supabaseUrl) + "/auth/v1/*"});
}

bool UrlScope::allows(std::string_view url) const {
  if (hasDotSegment(url)) {
    return false;
  }
  return std::ranges::any_of(patterns_, [url](const std::string& p) { return globMatch(p, url); });
}

bool isOpenableUrl(std::string_view url) {
  static constexpr std::array kPatterns = {"mailto:*", "tel:*", "http://*", "https://*"};
  return std::ranges::any_of(kPatterns, [url](const char* p) { return globMatch(p, url); });
}

}  // namespace gbx::platform
