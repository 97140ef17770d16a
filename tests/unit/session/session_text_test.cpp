// The session service's pure helpers: URL text, error mapping, session records,
// PKCE and the task lock.
#include <gtest/gtest.h>

#include "core/sleep.hpp"
#include "core/spawn.hpp"
#include "core/virtual_loop.hpp"
#include "ui/session/auth_error.hpp"
#include "ui/session/auth_settings.hpp"
#include "ui/session/code_verifier_record.hpp"
#include "ui/session/pkce.hpp"
#include "ui/session/session_record.hpp"
#include "ui/session/url_text.hpp"
#include "ui/session/user_info.hpp"

namespace gbx::ui {
namespace {

// A percent sign already in the input is escaped again, so a nested address survives one round of
// decoding: the input's %3A comes out as %253A, and decoding that once gives %3A back.
TEST(UrlText, EncodeUriComponentKeepsOnlyTheUnreservedMarks) {
  EXPECT_EQ(encodeUriComponent("http://127.0.0.1:38965/auth/"
                               "callback?platform=desktop&return_to=glimmerbox%3A%2F%2Fauth%2Fcallback"),
            "http%3A%2F%2F127.0.0.1%3A38965%2Fauth%2Fcallback%3Fplatform%3Ddesktop%26return_to%3Dglimmerbox%"
            "253A%252F%"
            "252Fauth%252Fcallback");
  // The é is two UTF-8 bytes, C3 and A9, and each byte gets its own escape. The space becomes %20,
  // not the plus that form encoding would use.
  EXPECT_EQ(encodeUriComponent("a b-_.!~*'()é"), "a%20b-_.!~*'()%C3%A9");
}

TEST(UrlText, FormPairsDecodePlusAndEscapesAndKeepTheFirstValue) {
  // An escaped plus and a bare one mean different things: a%2Bb+c gives "a+b c". Bare pluses must
  // therefore be turned into spaces before the escapes are decoded, or both would end up as
  // spaces. The later u=zzz does not overwrite the first u.
  const auto pairs = parseFormPairs("x=1&u=a%2Bb+c&u=zzz&empty=&bare&bad=%zz%E9");
  EXPECT_EQ(pairs.at("u"), "a+b c");
  EXPECT_EQ(pairs.at("empty"), "");
  EXPECT_EQ(pairs.at("bare"), "");
  // %zz is no hex escape and stays as written. %E9 decodes to a lone byte that is not valid UTF-8,
  // and it comes out as U+FFFD, the three bytes EF BF BD.
  EXPECT_EQ(pairs.at("bad"), "%zz\xEF\xBF\xBD");
}

TEST(UrlText, SplitUrlFindsHostQueryAndFragment) {
  struct Case {
    std::string url;
    bool parses;
    std::string host, query, fragment;
  };
  // In the second row the user part and the port are dropped and the host is lower-cased; the '#'
  // ends the query, so the '?' after it belongs to the fragment. In the IPv6 row the brackets stay
  // part of the host, and the colons inside them are not taken for the start of a port.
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
    // A wrong answer here ends the test, and the parts are read only when there are some: the
    // refused rows give no value.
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

// Builds an HTTP answer by hand. The status text is the same for each row, so a message of
// "Reason" shows that the mapping fell back to it.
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
    bool rejected;  // the service's own refusal: a 4xx with its error body
  };
  // The rows rank the message fields: msg wins over message, message over error_description, and
  // that over error. An empty msg is not used as text, so the whole body becomes the message; the
  // field still marks the body as the service's error, which is why that row is rejected and the
  // one with only "other" is not. The code comes from error_code alone: neither the number in
  // "code" nor the word in "error" is taken for it.
  const std::vector<Case> cases = {
      {400,
       R"({"code":400,"error_code":"invalid_credentials","msg":"Invalid login credentials","message":"m"})",
       "AuthApiError", "Invalid login credentials", "invalid_credentials", true},
      {401, R"({"message":"Invalid API key","error_description":"d"})", "AuthApiError", "Invalid API key", "",
       true},
      {400, R"({"error":"invalid_grant","error_description":"Refresh Token Not Found"})", "AuthApiError",
       "Refresh Token Not Found", "", true},
      {422, R"({"error":"weak"})", "AuthApiError", "weak", "", true},
      {400, R"({"msg":"","other":1})", "AuthApiError", R"({"msg":"","other":1})", "", true},
      {400, R"({"other":1})", "AuthApiError", R"({"other":1})", "", false},
      {418, "not json", "AuthApiError", "not json", "", false},
      {403, "<html>forbidden by the proxy</html>", "AuthApiError", "<html>forbidden by the proxy</html>", "",
       false},
      {500, "", "AuthApiError", "Reason", "", false},
      {500, R"({"error_code":"unexpected_failure","msg":"oops"})", "AuthApiError", "oops",
       "unexpected_failure", false},
      {403,
       R"({"code":403,"error_code":"session_not_found","msg":"Session from session_id claim in JWT does not exist"})",
       "AuthSessionMissingError", "Auth session missing!", "session_not_found", true},
      // Only the service's refusal says the session is gone.
      {500, R"({"error_code":"session_not_found","msg":"gone"})", "AuthApiError", "gone", "session_not_found",
       false},
      {503, R"({"msg":"Service Unavailable"})", "AuthRetryableFetchError", "Service Unavailable", "", false},
      {502, "Bad Gateway", "AuthRetryableFetchError", "Bad Gateway", "", false},
      {504, "{}", "AuthRetryableFetchError", "{}", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const AuthError e = errorFromAnswer(answer(c.status, c.body));
    EXPECT_EQ(e.name(), c.name);
    EXPECT_EQ(std::string(e.what()), c.message);
    EXPECT_EQ(e.code(), c.code);
    // The name and the flag have to agree: 502, 503 and 504 are worth another try, a plain 500 is
    // not.
    EXPECT_EQ(e.retryable(), c.name == "AuthRetryableFetchError");
    EXPECT_EQ(e.rejectedByService(), c.rejected);
    EXPECT_EQ(e.status(), c.status);
  }
  // A failed connection has no HTTP answer behind it, so its status is 0. It can be retried, but
  // it must not count as a refusal by the service.
  EXPECT_TRUE(networkError("Couldn't connect to server").retryable());
  EXPECT_EQ(networkError("Couldn't connect to server").status(), 0);
  EXPECT_FALSE(networkError("Couldn't connect to server").rejectedByService());
  EXPECT_TRUE(unreadableAnswerError(200).retryable());
  EXPECT_FALSE(sessionMissingError().rejectedByService());  // no stored session: nothing was asked
}

TEST(AuthErrors, SecretsARequestCarriedAreHiddenFromItsErrorText) {
  // Secrets are matched as plain text, not as whole words, and at each place they occur: both
  // tok-1 are replaced, and in tok-12 the first five characters go while the 2 stays.
  const AuthError echoed("AuthApiError", "got tok-1 and tok-1, code=abc; tok-12", 400, "bad", true);
  const AuthError hidden = withoutSecrets(echoed, {"tok-1", "", "abc"});
  EXPECT_EQ(std::string(hidden.what()), "got [hidden] and [hidden], code=[hidden]; [hidden]2");
  // Only the text is rewritten; the name, status, code and refusal flag must come through
  // unchanged.
  EXPECT_EQ(hidden.name(), "AuthApiError");
  EXPECT_EQ(hidden.status(), 400);
  EXPECT_EQ(hidden.code(), "bad");
  EXPECT_TRUE(hidden.rejectedByService());
  // A secret that is part of the mark itself does not loop.
  EXPECT_EQ(std::string(withoutSecrets(AuthError("E", "h h"), {"h"}).what()), "[hidden] [hidden]");
}

TEST(CodeVerifierRecords, BothStoredFormsAreReadAndAnythingElseIsRefused) {
  // At 43 characters this is the shortest verifier allowed. With "/+" appended it is 45 long,
  // still within the range, so that row fails for its characters and not for its length.
  const std::string verifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
  struct Case {
    std::string name;
    std::string text;
    std::optional<CodeVerifierRecord> expected;
  };
  // A bare verifier has no time, so createdAt stays empty. A JSON record is held to more: when its
  // time is missing or is not a number, the whole record is refused instead of being read as an
  // undated one.
  const std::vector<Case> cases = {
      {"dated record", codeVerifierText(verifier, 1'700'000'000'000),
       CodeVerifierRecord{verifier, 1'700'000'000'000}},
      {"bare verifier of an older build", verifier, CodeVerifierRecord{verifier, std::nullopt}},
      {"too short", "abc", std::nullopt},
      {"characters outside the unreserved set", verifier + "/+", std::nullopt},
      {"record without a time", R"({"verifier":")" + verifier + R"("})", std::nullopt},
      {"record with a text time", R"({"verifier":")" + verifier + R"(","createdAt":"soon"})", std::nullopt},
      {"record holding no verifier", R"({"verifier":"x","createdAt":1})", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto record = codeVerifierFrom(c.text);
    ASSERT_EQ(record.has_value(), c.expected.has_value());
    if (record) {
      EXPECT_EQ(record->verifier, c.expected->verifier);
      EXPECT_EQ(record->createdAt, c.expected->createdAt);
    }
  }
  // The allowed length is 43 to 128 characters, both ends included, as RFC 7636 sets it; each end
  // is tried together with the length just outside it.
  EXPECT_TRUE(isCodeVerifier(std::string(43, 'a')));
  EXPECT_FALSE(isCodeVerifier(std::string(42, 'a')));
  EXPECT_TRUE(isCodeVerifier(std::string(128, '~')));
  EXPECT_FALSE(isCodeVerifier(std::string(129, '~')));
}

TEST(SessionRecords, GrantAnswerGetsItsExpiryAndIncompleteOnesAreRefused) {
  const Json user{{"id", "u1"}};
  // The second argument is the present time in milliseconds. 1'700'000'000'600 ms is
  // 1'700'000'000.6 s, which rounds up to 1'700'000'001 before the 3600 seconds of expires_in are
  // added.
  const auto filled = sessionFromGrant(
      Json{{"access_token", "a"}, {"refresh_token", "r"}, {"expires_in", 3600}, {"user", user}},
      1'700'000'000'600);
  ASSERT_TRUE(filled);
  EXPECT_EQ(filled->expiresAt(), 1'700'000'001.0 + 3600);  // now rounded to whole seconds
  // An expires_at in the answer wins over the computed one: with now at 0 the sum would be 3600,
  // yet 42 is kept.
  const auto kept = sessionFromGrant(Json{{"access_token", "a"},
                                          {"refresh_token", "r"},
                                          {"expires_in", 3600},
                                          {"expires_at", 42},
                                          {"user", user}},
                                     0);
  EXPECT_EQ(kept->expiresAt(), 42.0);
  // Each round takes one field out of an answer that is otherwise complete, so the refusal can
  // only come from that field. expires_at is not in the list because it can be worked out from
  // expires_in.
  for (const char* missing : {"access_token", "refresh_token", "expires_in", "user"}) {
    Json answer{{"access_token", "a"}, {"refresh_token", "r"}, {"expires_in", 3600}, {"user", user}};
    answer.erase(missing);
    EXPECT_FALSE(sessionFromGrant(answer, 0)) << missing;
  }
}

TEST(SessionRecords, AGrantWhoseLifetimeIsNoNumberOfSecondsIsRefused) {
  const Json user{{"id", "u1"}};
  // 1e308 fits no 64-bit integer, and converting such a double to one is undefined in C++, so the
  // range has to be checked before the conversion. Twice 2^53 would fit, yet it is refused too:
  // the limit is where doubles stop holding each whole number exactly, not the size of the integer
  // type.
  for (const double lifetime : {1e308, -1e308, 9007199254740992.0 * 2, -9007199254740992.0 * 2}) {
    EXPECT_FALSE(sessionFromGrant(
        Json{{"access_token", "a"}, {"refresh_token", "r"}, {"expires_in", lifetime}, {"user", user}}, 0))
        << lifetime;
  }
  // The largest exact whole number still counts, and a fraction is cut to whole seconds.
  const auto largest = sessionFromGrant(
      Json{{"access_token", "a"}, {"refresh_token", "r"}, {"expires_in", 9007199254740991.0}, {"user", user}},
      0);
  ASSERT_TRUE(largest);
  EXPECT_EQ(largest->expiresAt(), 9007199254740991.0);
  // The lifetime is cut, not rounded as the present time is: with now at 0, 3600.5 gives 3600 and
  // not 3601.
  const auto fraction = sessionFromGrant(
      Json{{"access_token", "a"}, {"refresh_token", "r"}, {"expires_in", 3600.5}, {"user", user}}, 0);
  ASSERT_TRUE(fraction);
  EXPECT_EQ(fraction->expiresAt(), 3600.0);
}

// A stored session must carry expires_at, where a fresh grant needs expires_in. The user may be
// absent here, though a grant without one is refused.
TEST(SessionRecords, StoredTextNeedsTheThreeSessionFields) {
  EXPECT_TRUE(storedSessionFrom(R"({"access_token":"a","refresh_token":"r","expires_at":1})"));
  // After the three incomplete objects come JSON that is no object and text that is no JSON. These
  // must give an empty result too, not an exception.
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
  // An empty full_name falls through to name, and a full_name that is a number is treated as
  // absent instead of failing. A missing email stays nullopt and does not become an empty string.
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
  // Standard base64 would give "+/8=" for these two bytes. The URL form writes '-' for '+' and '_'
  // for '/', and leaves out the padding.
  EXPECT_EQ(base64Url("\xfb\xff"), "-_8");
}

TEST(Pkce, VerifiersAreFreshAndUseOnlyUnreservedCharacters) {
  const auto a = makeCodeVerifier();
  const auto b = makeCodeVerifier();
  // Either result can be empty, so both are checked before they are dereferenced below.
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  // These are the same bounds isCodeVerifier is held to above, so a verifier made here has a
  // length that check accepts.
  EXPECT_GE(a->size(), 43U);
  EXPECT_LE(a->size(), 128U);
  EXPECT_EQ(a->find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~"),
            std::string::npos);
}

}  // namespace
}  // namespace gbx::ui
