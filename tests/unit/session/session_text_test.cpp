// The session service's pure helpers: URL text, error mapping, session records,
// PKCE and the task lock.
#include <gtest/gtest.h>

#include "core/sleep.hpp"
#include "core/spawn.hpp"
#include "core/virtual_loop.hpp"
#include "ui/session/auth_error.hpp"
#include "ui/session/auth_settings.hpp"
#include "ui/session/pkce.hpp"
#include "ui/session/session_record.hpp"
#include "ui/session/url_text.hpp"
#include "ui/session/user_info.hpp"

namespace gbx::ui {
namespace {

TEST(UrlText, EncodeUriComponentKeepsOnlyTheUnreservedMarks) {
  EXPECT_EQ(encodeUriComponent("http://127.0.0.1:38965/auth/"
                               "callback?platform=desktop&return_to=glimmerbox%3A%2F%2Fauth%2Fcallback"),
            "http%3A%2F%2F127.0.0.1%3A38965%2Fauth%2Fcallback%3Fplatform%3Ddesktop%26return_to%3Dglimmerbox%"
            "253A%252F%"
            "252Fauth%252Fcallback");
  EXPECT_EQ(encodeUriComponent("a b-_.!~*'()é"), "a%20b-_.!~*'()%C3%A9");
}

TEST(UrlText, FormPairsDecodePlusAndEscapesAndKeepTheFirstValue) {
  const auto pairs = parseFormPairs("x=1&u=a%2Bb+c&u=zzz&empty=&bare&bad=%zz%E9");
  EXPECT_EQ(pairs.at("u"), "a+b c");
  EXPECT_EQ(pairs.at("empty"), "");
  EXPECT_EQ(pairs.at("bare"), "");
  EXPECT_EQ(pairs.at("bad"), "%zz\xEF\xBF\xBD");
}

TEST(UrlText, SplitUrlFindsHostQueryAndFragment) {
  struct Case {
    std::string url;
    bool parses;
    std::string host, query, fragment;
  };
  const std::vector<Case> cases = {
      {"glimmerbox://auth/callback?code=abc#x=1", true, "auth", "code=abc", "x=1"},
      {"http://user@Example.SUPABASE.co:8080/p?q#f?g", true, "example.supabase.co", "q", "f?g"},
      {"https://[::1]:9/x", true, "[::1]", "", ""},
      {"no scheme at all", false, "", "", ""},
      {"", false, "", "", ""},
      {"://missing", false, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const auto parts = splitUrl(c.url);
    ASSERT_EQ(parts.has_value(), c.parses);
    if (parts) {
      EXPECT_EQ(parts->host, c.host);
      EXPECT_EQ(parts->query, c.query);
      EXPECT_EQ(parts->fragment, c.fragment);
    }
  }
}

TEST(UrlText, StorageKeyUsesTheFirstLabelOfTheHost) {
  EXPECT_EQ(storageKeyFor("https://abcdefghijklmnop.supabase.co"), "sb-abcdefghijklmnop-auth-token");
  EXPECT_EQ(storageKeyFor("http://127.0.0.1:47811"), "sb-127-auth-token");
  EXPECT_EQ(storageKeyFor("http://localhost:54321/"), "sb-localhost-auth-token");
}

platform::HttpResponse answer(long status, std::string body) {
  platform::HttpResponse r;
  r.status = status;
  r.statusText = "Reason";
  r.body = std::move(body);
  return r;
}

TEST(AuthErrors, AnswersMapToNamedErrorsWithTheFirstMessageField) {
  struct Case {
    long status;
    std::string body;
    std::string name, message, code;
  };
  const std::vector<Case> cases = {
      {400,
       R"({"code":400,"error_code":"invalid_credentials","msg":"Invalid login credentials","message":"m"})",
       "AuthApiError", "Invalid login credentials", "invalid_credentials"},
      {401, R"({"message":"Invalid API key","error_description":"d"})", "AuthApiError", "Invalid API key",
       ""},
      {400, R"({"error":"invalid_grant","error_description":"Refresh Token Not Found"})", "AuthApiError",
       "Refresh Token Not Found", ""},
      {422, R"({"error":"weak"})", "AuthApiError", "weak", ""},
      {400, R"({"msg":"","other":1})", "AuthApiError", R"({"msg":"","other":1})", ""},
      {418, "not json", "AuthApiError", "not json", ""},
      {500, "", "AuthApiError", "Reason", ""},
      {403,
       R"({"code":403,"error_code":"session_not_found","msg":"Session from session_id claim in JWT does not exist"})",
       "AuthSessionMissingError", "Auth session missing!", ""},
      {503, R"({"msg":"Service Unavailable"})", "AuthRetryableFetchError", "Service Unavailable", ""},
      {502, "Bad Gateway", "AuthRetryableFetchError", "Bad Gateway", ""},
      {504, "{}", "AuthRetryableFetchError", "{}", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const AuthError e = errorFromAnswer(answer(c.status, c.body));
    EXPECT_EQ(e.name(), c.name);
    EXPECT_EQ(std::string(e.what()), c.message);
    EXPECT_EQ(e.code(), c.code);
    EXPECT_EQ(e.retryable(), c.name == "AuthRetryableFetchError");
    if (c.name != "AuthSessionMissingError") {
      EXPECT_EQ(e.status(), c.status);
    }
  }
  EXPECT_TRUE(networkError("Couldn't connect to server").retryable());
  EXPECT_EQ(networkError("Couldn't connect to server").status(), 0);
}

TEST(SessionRecords, GrantAnswerGetsItsExpiryAndIncompleteOnesAreRefused) {
  const Json user{{"id", "u1"}};
  const auto filled = sessionFromGrant(
      Json{{"access_token", "a"}, {"refresh_token", "r"}, {"expires_in", 3600}, {"user", user}},
      1'700'000'000'600);
  ASSERT_TRUE(filled);
  EXPECT_EQ(filled->expiresAt(), 1'700'000'001.0 + 3600);  // now rounded to whole seconds
  const auto kept = sessionFromGrant(Json{{"access_token", "a"},
                                          {"refresh_token", "r"},
                                          {"expires_in", 3600},
                                          {"expires_at", 42},
                                          {"user", user}},
                                     0);
  EXPECT_EQ(kept->expiresAt(), 42.0);
  for (const char* missing : {"access_token", "refresh_token", "expires_in", "user"}) {
    Json answer{{"access_token", "a"}, {"refresh_token", "r"}, {"expires_in", 3600}, {"user", user}};
    answer.erase(missing);
    EXPECT_FALSE(sessionFromGrant(answer, 0)) << missing;
  }
}

TEST(SessionRecords, StoredTextNeedsTheThreeSessionFields) {
  EXPECT_TRUE(storedSessionFrom(R"({"access_token":"a","refresh_token":"r","expires_at":1})"));
  for (const char* text :
       {R"({"refresh_token":"r","expires_at":1})", R"({"access_token":"a","expires_at":1})",
        R"({"access_token":"a","refresh_token":"r"})", "[]", "not json", ""}) {
    EXPECT_FALSE(storedSessionFrom(text)) << text;
  }
}

TEST(SessionRecords, UserInfoPrefersFullNameThenName) {
  struct Case {
    Json user;
    UserInfo expected;
  };
  const std::vector<Case> cases = {
      {{{"id", "1"}, {"email", "a@x"}, {"user_metadata", {{"full_name", "Ada L"}, {"name", "Ada"}}}},
       {"1", "a@x", "Ada L"}},
      {{{"id", "2"}, {"user_metadata", {{"full_name", ""}, {"name", "Bo"}}}}, {"2", std::nullopt, "Bo"}},
      {{{"id", "3"}, {"email", "c@x"}, {"user_metadata", {{"full_name", 7}}}}, {"3", "c@x", std::nullopt}},
      {{{"id", "4"}}, {"4", std::nullopt, std::nullopt}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(userInfoFrom(c.user), c.expected) << c.user.dump();
  }
}

TEST(Pkce, ChallengeIsTheS256OfTheVerifier) {
  // The example of RFC 7636, appendix B.
  EXPECT_EQ(codeChallengeFor("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  EXPECT_EQ(base64Url("\xfb\xff"), "-_8");
}

TEST(Pkce, VerifiersAreFreshAndUseOnlyUnreservedCharacters) {
  const auto a = makeCodeVerifier();
  const auto b = makeCodeVerifier();
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  EXPECT_GE(a->size(), 43U);
  EXPECT_LE(a->size(), 128U);
  EXPECT_EQ(a->find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~"),
            std::string::npos);
}

}  // namespace
}  // namespace gbx::ui
