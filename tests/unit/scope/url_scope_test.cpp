/*
 * Checks two separate decisions about URLs: whether a scope built from an API base allows a
 * request, and whether a URL may be opened at all. The scope compares scheme, host, port and path,
 * the path with regard to case and only up to whole segments. Its table appends suffixes to one
 * base, and single tests spell out URLs that differ in other places. The decision on opening needs
 * no scope and depends on how the URL begins.
 */
#include "platform/scope/url_scope.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace gbx::platform {
namespace {

struct UrlCase {
  std::string suffix;  // appended to the base URL
  bool allowed;
  friend void PrintTo(const UrlCase& c, std::ostream* out) {
    *out << "base + \"" << c.suffix << "\" " << (c.allowed ? "allowed" : "refused");
  }
};

class ApiPatternsTest : public ::testing::TestWithParam<UrlCase> {};

// Has no trailing slash, so each suffix brings its own or changes the host.
constexpr const char* kBase = "https://api.glimmerbox.test";

TEST_P(ApiPatternsTest, FollowsTheSixPatterns) {
  const UrlScope scope = UrlScope::apiPatterns(kBase);
  // Joined as plain text, so ".evil.test/api/logs" lengthens the host name, "@evil.test/api/logs"
  // turns the base's host into user information before another host, and ":8443/api/logs" adds a
  // port.
  const std::string url = std::string(kBase) + GetParam().suffix;
  EXPECT_EQ(scope.allows(url), GetParam().allowed) << url;
}

// A pattern ends at a segment boundary: /api/logs/ passes but /api/logsx does not. The path
// /api/logs/../users would resolve to /api/users, and the encoded forms %2e and %2f count like the
// plain characters because they may be decoded later. A dot segment is refused even where it would
// stay inside, as in /api/screenshots/./x.
INSTANTIATE_TEST_SUITE_P(UnderBase, ApiPatternsTest,
                         ::testing::Values(
                             // The six patterns themselves.
                             UrlCase{"/api/logs", true}, UrlCase{"/api/logs/", true},
                             UrlCase{"/api/logs/2024/entry", true}, UrlCase{"/api/screenshots", true},
                             UrlCase{"/api/screenshots/abc", true}, UrlCase{"/api/subscription/status", true},
                             UrlCase{"/api/subscription/status/now", true},
                             // The base alone and every other path under /api/.
                             UrlCase{"", false}, UrlCase{"/", false}, UrlCase{"/api", false},
                             UrlCase{"/api/", false}, UrlCase{"/api/users", false},
                             UrlCase{"/api/logsx", false}, UrlCase{"/api/screenshots-admin", false},
                             UrlCase{"/api/subscription", false}, UrlCase{"/api/subscription/", false},
                             UrlCase{"/api/subscription/statusx", false}, UrlCase{"/API/logs", false},
                             // Dot segments that would leave the pattern once resolved, plain or encoded.
                             UrlCase{"/api/logs/../users", false}, UrlCase{"/api/logs/%2e%2E/users", false},
                             UrlCase{"/api/logs/..%2fusers", false}, UrlCase{"/api/screenshots/./x", false},
                             // Another host that merely starts with the base's text.
                             UrlCase{".evil.test/api/logs", false}, UrlCase{"@evil.test/api/logs", false},
                             UrlCase{":8443/api/logs", false}));

TEST(ApiPatterns, OtherSchemeOrHostIsRefused) {
  const UrlScope scope = UrlScope::apiPatterns(kBase);
  EXPECT_FALSE(scope.allows("http://api.glimmerbox.test/api/logs"));
  EXPECT_FALSE(scope.allows("https://evil.test/api/logs"));
  // The permitted address occurs here only in the query, so finding it somewhere in the text must
  // not be enough.
  EXPECT_FALSE(scope.allows("https://evil.test/?https://api.glimmerbox.test/api/logs"));
}

TEST(ApiPatterns, TrailingSlashOnTheBaseGivesTheSamePatterns) {
  // Comparing the pattern lists themselves would reveal a doubled slash after the host.
  EXPECT_EQ(UrlScope::apiPatterns("https://api.glimmerbox.test/").patterns(),
            UrlScope::apiPatterns(kBase).patterns());
  EXPECT_EQ(UrlScope::apiPatterns(kBase).patterns().size(), 6U);
}

TEST(ApiPatterns, LoopbackBaseWithPortDoesNotMatchALongerPort) {
  // 47810 is a textual prefix of 478100, so the port has to match as a whole. A URL without a port
  // means port 80 for http and is refused as well.
  const UrlScope scope = UrlScope::apiPatterns("http://127.0.0.1:47810");
  EXPECT_TRUE(scope.allows("http://127.0.0.1:47810/api/screenshots"));
  EXPECT_FALSE(scope.allows("http://127.0.0.1:478100/api/screenshots"));
  EXPECT_FALSE(scope.allows("http://127.0.0.1/api/screenshots"));
}

struct OpenCase {
  std::string url;
  bool openable;
  friend void PrintTo(const OpenCase& c, std::ostream* out) {
    *out << "\"" << c.url << "\" " << (c.openable ? "openable" : "refused");
  }
};

class OpenableUrlTest : public ::testing::TestWithParam<OpenCase> {};

TEST_P(OpenableUrlTest, OnlyWebMailAndPhoneUrls) {
  EXPECT_EQ(isOpenableUrl(GetParam().url), GetParam().openable);
}

// The web schemes need their two slashes, so "https:no-slashes" is refused, while mailto and tel
// do without. Text with no scheme, such as a bare file path or the empty string, is refused too.
INSTANTIATE_TEST_SUITE_P(
    Schemes, OpenableUrlTest,
    ::testing::Values(OpenCase{"https://glimmerbox.test/account", true},
                      OpenCase{"http://127.0.0.1:47810", true}, OpenCase{"mailto:help@glimmerbox.test", true},
                      OpenCase{"tel:+15550100", true}, OpenCase{"file:///etc/passwd", false},
                      OpenCase{"file:/home/user/Desktop/a.png", false},
                      OpenCase{"javascript:alert(1)", false}, OpenCase{"glimmerbox://auth/callback", false},
                      OpenCase{"ftp://files.test/x", false}, OpenCase{"smb://server/share", false},
                      OpenCase{"data:text/html,hi", false}, OpenCase{"/usr/bin/xterm", false},
                      OpenCase{"https:no-slashes", false}, OpenCase{"", false}));

}  // namespace
}  // namespace gbx::platform
