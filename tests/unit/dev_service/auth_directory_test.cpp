// The stand-in auth service's accounts and grants, without HTTP: what each grant
// answers, single-use refresh tokens, real expiry, PKCE, sign-out scopes and
// what a snapshot for the disk holds.
#include "dev-service/stand_in/auth_directory.hpp"

#include <gtest/gtest.h>

#include "dev-service/stand_in/tokens.hpp"

namespace gbx::standin {
namespace {

// Gives each test a fresh directory with one user and a clock the test moves by changing now. The
// helpers build the same calls an HTTP client would send and return the directory's answer, so the
// tests read as a series of requests.
class AuthDirectoryTest : public ::testing::Test {
 protected:
  AuthDirectoryTest() { directory.addUser("Ada@Example.com", "correct horse", Json{{"full_name", "Ada"}}); }

  // The clock captures now by reference, so a later change to the variable is seen at once by a
  // directory built from these options. The variable must therefore outlive that directory.
  static AuthDirectory::Options options(std::int64_t& now) {
    AuthDirectory::Options o;
    o.anonKey = "anon";
    o.jwtSecret = "a secret long enough to sign tokens with";
    o.accessTokenSeconds = 3600;
    // A low count keeps the password hashing in these tests quick.
    o.passwordHashIterations = 1000;
    o.clock = [&now] { return now; };
    return o;
  }

  AuthAnswer call(const std::string& method, const std::string& path,
                  std::map<std::string, std::string> query, const Json& body = Json(),
                  const std::string& bearer = "") {
    // With no bearer given, the anon key is sent as the bearer too, so the call carries an API key
    // but no user. A null body becomes an empty string, since dumping it would send the text null.
    AuthCall c{method,
               path,
               std::move(query),
               std::string("anon"),
               bearer.empty() ? "Bearer anon" : "Bearer " + bearer,
               body.is_null() ? "" : body.dump()};
    return directory.answer(c);
  }
  AuthAnswer password(const std::string& email, const std::string& pw) {
    return call("POST", "/auth/v1/token", {{"grant_type", "password"}},
                Json{{"email", email}, {"password", pw}});
  }
  AuthAnswer refresh(const std::string& token) {
    return call("POST", "/auth/v1/token", {{"grant_type", "refresh_token"}}, Json{{"refresh_token", token}});
  }
  AuthAnswer user(const std::string& access) { return call("GET", "/auth/v1/user", {}, Json(), access); }

  // Declared before the directory, so it has its value before the directory is built with a clock
  // that reads it, and is destroyed after it.
  std::int64_t now = 1'700'000'000'000;
  AuthDirectory directory{options(now)};
};

TEST_F(AuthDirectoryTest, PasswordGrantGivesASignedSessionAndRefusesLikeTheService) {
  const auto session = password("ada@example.com", "correct horse");
  ASSERT_EQ(session.status, 200);
  EXPECT_EQ(session.body["token_type"], "bearer");
  EXPECT_EQ(session.body["expires_in"], 3600);
  // The clock counts milliseconds and this field seconds: 1,700,000,000,000 / 1000 + 3600 =
  // 1,700,003,600. The token's exp claim must agree with it.
  EXPECT_EQ(session.body["expires_at"], 1'700'003'600);
  EXPECT_EQ(session.body["user"]["email"], "ada@example.com");
  EXPECT_EQ(session.body["user"]["user_metadata"]["full_name"], "Ada");
  const auto claims =
      verifyJwt(session.body["access_token"].get<std::string>(), "a secret long enough to sign tokens with");
  ASSERT_TRUE(claims);
  EXPECT_EQ((*claims)["exp"], 1'700'003'600);
  EXPECT_EQ((*claims)["sub"], session.body["user"]["id"]);

  // One answer serves a wrong password, an unknown address, empty fields and values of the wrong
  // type, so a client cannot tell from it whether an account exists.
  const Json refused{
      {"code", 400}, {"error_code", "invalid_credentials"}, {"msg", "Invalid login credentials"}};
  for (const auto& [email, pw] : std::vector<std::pair<std::string, std::string>>{
           {"ada@example.com", "wrong"}, {"nobody@example.com", "correct horse"}, {"", ""}}) {
    const auto answer = password(email, pw);
    EXPECT_EQ(answer.status, 400);
    EXPECT_EQ(answer.body, refused);
  }
  EXPECT_EQ(
      call("POST", "/auth/v1/token", {{"grant_type", "password"}}, Json{{"email", 5}, {"password", true}})
          .body,
      refused);
  EXPECT_EQ(call("POST", "/auth/v1/token", {{"grant_type", "magic"}}, Json::object()).body["error_code"],
            "unsupported_grant_type");
}

TEST_F(AuthDirectoryTest, RefreshTokensAreSingleUseAndAccessTokensExpire) {
  const auto session = password("ada@example.com", "correct horse");
  const std::string first = session.body["refresh_token"];
  // Ten seconds on, the renewed session must count its hour from the new time: 1,700,000,010 +
  // 3600 = 1,700,003,610.
  now += 10'000;
  const auto renewed = refresh(first);
  ASSERT_EQ(renewed.status, 200);
  EXPECT_EQ(renewed.body["expires_at"], 1'700'003'610);
  // A spent token is told apart from one that was never issued, and its reuse is also counted.
  const auto reused = refresh(first);
  EXPECT_EQ(reused.status, 400);
  EXPECT_EQ(reused.body["error_code"], "refresh_token_already_used");
  EXPECT_EQ(directory.reusedRefreshTokens(), 1);
  EXPECT_EQ(refresh("never issued").body["error_code"], "refresh_token_not_found");

  const std::string access = renewed.body["access_token"];
  EXPECT_EQ(user(access).status, 200);
  // The clock now reads 1,700,003,610,000 ms, the very second in expires_at. The token is already
  // refused at that instant, so its lifetime excludes the end point.
  now += 3600'000;  // exactly at expiry
  const auto expired = user(access);
  EXPECT_EQ(expired.status, 403);
  EXPECT_EQ(expired.body["error_code"], "bad_jwt");
  EXPECT_FALSE(directory.authenticate("Bearer " + access));
}

TEST_F(AuthDirectoryTest, ForgedTokensAreRefused) {
  const std::string access = password("ada@example.com", "correct horse").body["access_token"];
  // Real claims are reused so that only the signature or the shape of the token can be the reason
  // for a refusal.
  const auto claims = *verifyJwt(access, "a secret long enough to sign tokens with");
  const std::string header = access.substr(0, access.find('.'));
  // A token with the algorithm none has an empty third part, hence the dot at the end.
  const std::string unsigned_ =
      base64Url(R"({"alg":"none","typ":"JWT"})") + "." + base64Url(claims.dump()) + ".";
  // In turn: the right claims signed with the wrong key, no signature at all, three parts that are
  // not a JWT, a valid token with one character added, and a token whose signature part is
  // missing.
  for (const std::string& token : {signJwt(claims, "another secret"), unsigned_, std::string("a.b.c"),
                                   access + "x", header + "." + base64Url(claims.dump())}) {
    SCOPED_TRACE(token);
    EXPECT_EQ(user(token).status, 403);
  }
  EXPECT_EQ(call("GET", "/auth/v1/user", {}, Json(), "").status, 403);  // the anon key is no user token
}

TEST_F(AuthDirectoryTest, PkceCodesWorkOnceWithTheRightVerifierWithinTheirLifetime) {
  const std::string verifier(64, 'v');
  // In PKCE the client first shows only the hash of its verifier and reveals the verifier itself
  // at the exchange, where the hash is computed again and compared.
  const std::string challenge = base64Url(sha256(verifier));
  const auto exchange = [&](const std::string& code, const std::string& v) {
    return call("POST", "/auth/v1/token", {{"grant_type", "pkce"}},
                Json{{"auth_code", code}, {"code_verifier", v}});
  };
  // The method name is given in lower case here and in upper case below; both must select the
  // SHA-256 comparison.
  const std::string code = directory.mintCode("ada@example.com", challenge, "s256");
  EXPECT_EQ(exchange(code, verifier).status, 200);
  EXPECT_EQ(exchange(code, verifier).status, 404);  // spent

  const std::string wrong = directory.mintCode("ada@example.com", challenge, "S256");
  // The failed try uses up the code, so the right verifier afterwards finds nothing and gets 404
  // instead of a second chance.
  const auto refused = exchange(wrong, "not the verifier");
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body["error_code"], "bad_code_verifier");
  EXPECT_EQ(exchange(wrong, verifier).status, 404);  // a code is good for one try

  const std::string late = directory.mintCode("ada@example.com", challenge);
  // At 301 seconds the code is past its lifetime, and the right verifier no longer helps.
  now += 301'000;
  EXPECT_EQ(exchange(late, verifier).body["error_code"], "flow_state_expired");
  EXPECT_EQ(exchange("", verifier).body["error_code"], "validation_failed");
}

TEST_F(AuthDirectoryTest, SignOutEndsTheSessionsItsScopeNames) {
  // Three sign-ins by the same user make three separate sessions, enough to tell apart the
  // caller's own session, another one and one already ended.
  const auto first = password("ada@example.com", "correct horse").body;
  const auto second = password("ada@example.com", "correct horse").body;
  const auto third = password("ada@example.com", "correct horse").body;
  EXPECT_EQ(call("POST", "/auth/v1/logout", {{"scope", "local"}}, Json(), first["access_token"]).status, 204);
  EXPECT_EQ(user(first["access_token"]).body["error_code"], "session_not_found");
  EXPECT_EQ(user(second["access_token"]).status, 200);
  // The scope others spares the session that makes the call, so the second stays usable while the
  // third ends.
  EXPECT_EQ(call("POST", "/auth/v1/logout", {{"scope", "others"}}, Json(), second["access_token"]).status,
            204);
  EXPECT_EQ(user(second["access_token"]).status, 200);
  EXPECT_EQ(user(third["access_token"]).status, 403);
  // Without a scope the sign-out covers the caller's session as well. Its access token has not
  // expired, so the refusal that follows comes from the ended session.
  EXPECT_EQ(call("POST", "/auth/v1/logout", {}, Json(), second["access_token"]).status, 204);  // global
  EXPECT_EQ(user(second["access_token"]).status, 403);
  // An ended session's refresh token gives nothing.
  EXPECT_EQ(refresh(second["refresh_token"]).body["error_code"], "session_not_found");
}

TEST_F(AuthDirectoryTest, ASnapshotRestoresSessionsAndHoldsNoSecretInTheClear) {
  const auto session = password("ada@example.com", "correct horse").body;
  // A user without a password must survive the snapshot too, and come back with an empty hash.
  directory.addUser("bob@example.com", std::nullopt);
  const Json snapshot = directory.snapshot();
  const std::string text = snapshot.dump();
  EXPECT_EQ(text.find("correct horse"), std::string::npos);
  // The refresh token must not appear in the text, yet the restored directory still has to
  // recognise it when a client presents it.
  EXPECT_EQ(text.find(session["refresh_token"].get<std::string>()), std::string::npos);

  // The restored directory gets its own clock, a minute ahead, as if the service had been started
  // again later.
  std::int64_t later = now + 60'000;
  AuthDirectory restored(options(later));
  restored.restore(snapshot);
  // Built by hand because the fixture's call() always asks the first directory, not the restored
  // one.
  AuthCall grant{"POST",
                 "/auth/v1/token",
                 {{"grant_type", "refresh_token"}},
                 std::string("anon"),
                 "Bearer anon",
                 Json{{"refresh_token", session["refresh_token"]}}.dump()};
  EXPECT_EQ(restored.answer(grant).status, 200);
  // Single use holds after a restore as well: the grant just made has spent the token.
  EXPECT_EQ(restored.answer(grant).body["error_code"], "refresh_token_already_used");
  ASSERT_NE(restored.findUser("BOB@example.com"), nullptr);
  EXPECT_TRUE(restored.findUser("bob@example.com")->passwordHash.empty());
  // Here users is a number where a snapshot holds a collection, and restore() reports that by
  // throwing.
  EXPECT_THROW(restored.restore(Json{{"users", 1}}), std::runtime_error);
}

TEST_F(AuthDirectoryTest, TheApiKeyComesFirst) {
  // The body lacks an email and a password, but the answer speaks only of the key, which shows
  // that the key is checked before the grant is looked at.
  AuthCall c{"POST", "/auth/v1/token", {{"grant_type", "password"}}, std::nullopt, "", "{}"};
  EXPECT_EQ(directory.answer(c).body, (Json{{"message", "No API key found in request"}}));
  // A key that is present but does not match gets a different message from a missing one.
  c.apikey = "other";
  EXPECT_EQ(directory.answer(c).status, 401);
  EXPECT_EQ(directory.answer(c).body, (Json{{"message", "Invalid API key"}}));
}

}  // namespace
}  // namespace gbx::standin
