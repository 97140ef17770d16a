#pragma once
// URL scopes of the permission set: the HTTP client's six API patterns under the
// service base URL, and the schemes the URL opener may open.
#include <string>
#include <string_view>
#include <vector>

namespace gbx::platform {

class UrlScope {
 public:
  explicit UrlScope(std::vector<std::string> patterns) : patterns_(std::move(patterns)) {}

  // The six API patterns: base + "/api/logs", "/api/logs/*", "/api/screenshots",
  // "/api/screenshots/*", "/api/subscription/status", "/api/subscription/status/*".
  static UrlScope apiPatterns(std::string_view apiBaseUrl);
  // Everything under base + "/auth/v1/", for the auth service client.
  static UrlScope authPatterns(std::string_view supabaseUrl);

  // True when the URL matches a pattern. A URL whose path has "." or ".."
  // segments (plain or percent-encoded) is refused, since the transfer would
  // resolve them and leave the pattern.
  [[nodiscard]] bool allows(std::string_view url) const;
  [[nodiscard]] const std::vector<std::string>& patterns() const { return patterns_; }

 private:
  std::vector<std::string> patterns_;
};

// "mailto:*", "tel:*", "http://*" and "https://*".
[[nodiscard]] bool isOpenableUrl(std::string_view url);

}  // namespace gbx::platform
