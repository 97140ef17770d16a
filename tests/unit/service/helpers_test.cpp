// The small helpers of the service client: MIME types by name, error bodies,
// the platform word and the run identifier.
#include <gtest/gtest.h>

#include <regex>

#include "ui/service/app_session_id.hpp"
#include "ui/service/mime_type.hpp"
#include "ui/service/platform_source.hpp"
#include "ui/service/read_error_body.hpp"

namespace gbx::ui {
namespace {

TEST(MimeTypeForFileName, MapsKnownExtensionsWithoutRegardToCase) {
  const std::pair<const char*, const char*> cases[] = {
      {"Screen Shot 1.png", "image/png"},
      {"SHOT.PNG", "image/png"},
      {".png", "image/png"},
      {"a.jpeg", "image/jpeg"},
      {"a.JPeG", "image/jpeg"},
      {"a.jpg", "image/jpeg"},
      {"a.webp", "image/webp"},
      {"a.WEBP", "image/webp"},
      {"a.gif", "application/octet-stream"},
      {"a.png.txt", "application/octet-stream"},
      {"png", "application/octet-stream"},
      {"a.jpe", "application/octet-stream"},
      {"a.pngx", "application/octet-stream"},
      {"", "application/octet-stream"},
      {"Bildschirmfoto \xC3\x9C.png", "image/png"},
  };
  for (const auto& [name, type] : cases) {
    EXPECT_EQ(mimeTypeForFileName(name), type) << name;
  }
}

TEST(ReadErrorBody, GivesTheBodyTextOrBracesWhenEmpty) {
  // The body is passed on whole whether or not it is JSON; only bytes that are not valid UTF-8 are
  // replaced.
  const std::pair<std::string, std::string> cases[] = {
      {"", "{}"},
      {R"({"error":"quota"})", R"({"error":"quota"})"},
      {"plain text", "plain text"},
      {"bad \xFF byte", "bad \xEF\xBF\xBD byte"},
  };
  for (const auto& [body, text] : cases) {
    platform::HttpResponse answer;
    answer.status = 500;
    answer.body = body;
    EXPECT_EQ(readErrorBody(answer), text);
  }
}

TEST(PlatformSource, LinuxBuildsAreDesktopApps) {
  EXPECT_EQ(platformSource(), "desktop_app");
}

TEST(AppSessionId, WritesIntegersInLowerCaseBase36) {
  // The digits run from 0 to 9 and then a to z, so 35 is "z" and 36 carries over to "10". A
  // negative value is its magnitude with a minus sign in front.
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "0"},     {35, "z"},
      {36, "10"},   {1'700'000'000'000, "loyw3v28"},
      {-36, "-10"}, {INT64_MAX, "1y2p0ij32e8e7"},
  };
  for (const auto& [value, digits] : cases) {
    EXPECT_EQ(toBase36(value), digits) << value;
  }
}

TEST(AppSessionId, TakesAtMostEightDigitsOfTheFraction) {
  // The numerator counts in units of 2^-53, so 2^52 is one half. Each digit is the whole part
  // after multiplying by 36: 0.5 gives 18, which is "i", with nothing left over. Digits past the
  // eighth are cut and not rounded, so a value just below 1 stays all "z".
  constexpr std::uint64_t kHalf = std::uint64_t{1} << 52;
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, ""},                      // 0: no digits after the point
      {kHalf, "i"},                 // 0.5 ends after one digit
      {kHalf / 2, "9"},             // 0.25
      {3 * kHalf / 2, "r"},         // 0.75
      {1, "00000000"},              // 2^-53: eight zeros, then cut
      {2 * kHalf - 1, "zzzzzzzz"},  // just below 1
      {123'456'789'012'345, "0hrhl1f8"},
      {2 * kHalf + kHalf, "i"},  // only the low 53 bits count
  };
  for (const auto& [numerator, digits] : cases) {
    EXPECT_EQ(base36FractionDigits(numerator), digits) << numerator;
  }
}

TEST(AppSessionId, JoinsPrefixTimeAndRandomDigits) {
  EXPECT_EQ(makeAppSessionId(1'700'000'000'000, std::uint64_t{1} << 52), "app_loyw3v28_i");

  const auto first = newAppSessionId(1'700'000'000'000);
  const auto second = newAppSessionId(1'700'000'000'000);
  // The random part may be empty, because a fraction of 0 has no digits.
  EXPECT_TRUE(std::regex_match(first, std::regex("app_loyw3v28_[0-9a-z]{0,8}"))) << first;
  // Both identifiers use the same time, so only the random digits can tell them apart.
  EXPECT_NE(first, second);
}

}  // namespace
}  // namespace gbx::ui
