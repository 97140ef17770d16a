// Browser sign-in with PKCE, refused callbacks, sign-out, and what reaches the
// console and the disk.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "integration/session/browser_rig.hpp"
#include "support/fake_auth_tokens.hpp"

namespace gbx::ui {
namespace {

using test::BrowserSignIn;
using test::kLoopbackRedirect;

// The opened URL is compared whole, so a parameter added, dropped or reordered fails here. The
// redirect is itself a query value, so what was already escaped in it is escaped again: %3A
// arrives as %253A.
TEST(BrowserSignInTest, StartOpensTheAuthorizeUrlWithTheChallengeOfAStoredVerifier) {
  BrowserSignIn rig;
  const std::string challenge = rig.begin();
  ASSERT_EQ(rig.opener.opened.size(), 1U);
  EXPECT_EQ(
      rig.opener.opened[0],
      rig.fake.url() +
          "/auth/v1/authorize?provider=google&redirect_to=http%3A%2F%2F127.0.0.1%3A38965%2Fauth%2Fcallback%"
          "3Fplatform%3Ddesktop%26return_to%3Dglimmerbox%253A%252F%252Fauth%252Fcallback&code_challenge=" +
          challenge + "&code_challenge_method=s256&access_type=offline&prompt=consent");
  EXPECT_EQ(rig.opener.opened[0].find("skip_http_redirect"), std::string::npos);
  const auto verifier = rig.verifier();
  ASSERT_TRUE(verifier);
  // 43 characters is the least PKCE allows for a verifier, and is also the length of 32 bytes in
  // unpadded base64url.
  EXPECT_GE(verifier->size(), 43U);
  // Recomputing the challenge with the test's own SHA-256 and base64url shows that the stored
  // verifier belongs to the URL just opened.
  EXPECT_EQ(test::fakeBase64Url(test::fakeSha256(*verifier)), challenge);
  EXPECT_TRUE(rig.fake.requests().empty());  // the browser, not the program, calls authorize

  // Without an argument the redirect is the custom scheme itself, not the loopback address. This
  // second start also replaces the verifier stored by the first.
  rig.run(rig.service->beginOAuthSignIn());
  EXPECT_NE(rig.opener.opened[1].find("redirect_to=glimmerbox%3A%2F%2Fauth%2Fcallback&"), std::string::npos);
  EXPECT_NE(rig.verifier(), verifier);  // every sign-in has a verifier of its own
}

TEST(BrowserSignInTest, OpenerFailurePassesThrough) {
  BrowserSignIn rig;
  rig.opener.failWith = "no browser could be started";
  try {
    rig.run(rig.service->beginOAuthSignInWithRedirect(kLoopbackRedirect));
    // This is reached when nothing was thrown; without it a silent success would pass the test.
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), "no browser could be started");
  }
}

TEST(BrowserSignInTest, CodeCallbackCompletesTheSignInWithTheStoredVerifier) {
  BrowserSignIn rig;
  const std::string challenge = rig.begin();
  // The verifier is copied now because a completed exchange removes it from the store, and the
  // request body is checked against it afterwards.
  const std::string verifier = *rig.verifier();
  const std::string code = rig.fake.mintCode("ada@example.com", challenge);
  // The loopback listener hands the callback over first without a fragment.
  EXPECT_FALSE(rig.run(rig.service->handleAuthCallback(kLoopbackRedirect)));
  // A callback with no code must leave the sign-in under way, or the real one that follows would
  // find no verifier.
  EXPECT_TRUE(rig.fake.requests().empty());

  EXPECT_TRUE(rig.run(rig.service->handleAuthCallback(kLoopbackRedirect + "&code=" + code)));
  EXPECT_EQ(rig.notes, (std::vector<bool>{true}));
  ASSERT_TRUE(rig.storedSession());
  EXPECT_EQ(rig.verifier(), std::nullopt);
  const auto exchange = rig.fake.requests().at(0);
  EXPECT_EQ(exchange.target, "/auth/v1/token?grant_type=pkce");
  // Comparing parsed JSON makes the check independent of spacing, while still failing on any extra
  // field.
  EXPECT_EQ(Json::parse(exchange.body), (Json{{"auth_code", code}, {"code_verifier", verifier}}));
  EXPECT_EQ(rig.run(rig.service->getCurrentUserInfo())->email, "ada@example.com");
}

// Each case runs against the same pending sign-in, so a callback that consumed or replaced the
// verifier would show up in its own case and in those after it. The tokens are real ones of
// another account: accepting them would sign the user in as somebody else.
TEST(BrowserSignInTest, ForgedAndStrayCallbacksAreRefusedAndStoreNothing) {
  BrowserSignIn rig;
  rig.fake.addUser({"mallory@example.com", "pw", Json::object(), ""});
  const Json theirs = rig.fake.issueSession("mallory@example.com");
  const std::string access = theirs.value("access_token", "");
  const std::string refresh = theirs.value("refresh_token", "");
  const std::string tokens =
      "access_token=" + access + "&refresh_token=" + refresh + "&expires_in=3600&token_type=bearer";
  struct Case {
    std::string name;
    std::string url;
    // True where the callback can be judged only by asking the service; the others must be turned
    // down locally.
    bool requestExpected;
  };
  rig.begin();
  const auto before = rig.verifier();
  // This code is real, but bound to the challenge of a different verifier. The program sends it
  // with its own stored verifier, and the exchange fails on the mismatch.
  const std::string ownCode =
      rig.fake.mintCode("mallory@example.com", test::fakeBase64Url(test::fakeSha256("their own verifier")));
  const std::vector<Case> cases = {
      {"tokens in the fragment", "glimmerbox://auth/callback#" + tokens, false},
      {"tokens in the query", "glimmerbox://auth/callback?" + tokens, false},
      {"tokens through the loopback capture", kLoopbackRedirect + "#" + tokens, false},
      {"a code issued for someone else's verifier", "glimmerbox://auth/callback?code=" + ownCode, true},
      {"not a URL", "::::", false},
      {"nothing in it", "glimmerbox://auth/callback", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing per case keeps the one expected exchange from counting against the cases after it.
    rig.fake.clearRequests();
    EXPECT_FALSE(rig.run(rig.service->handleAuthCallback(c.url)));
    EXPECT_EQ(!rig.fake.requests().empty(), c.requestExpected);
    EXPECT_FALSE(rig.storedSession());
    EXPECT_TRUE(rig.notes.empty());
    EXPECT_EQ(rig.verifier(), before);
  }
  // None of them ended the sign-in under way.
  EXPECT_TRUE(rig.verifier());
  // With no sign-in under way, even a code is not sent anywhere.
  rig.run(rig.service->signOut());
  // Sign-out may send requests of its own, so they are dropped to let the check below speak for
  // the callback alone.
  rig.fake.clearRequests();
  rig.notes.clear();
  EXPECT_FALSE(rig.run(rig.service->handleAuthCallback("glimmerbox://auth/callback?code=whatever")));
  EXPECT_TRUE(rig.fake.requests().empty());
  EXPECT_NE(rig.consoleText().find("no browser sign-in was under way"), std::string::npos);
}

// The service is stopped after a successful sign-in, so the failure belongs to the sign-out.
// Because the service could not be told, the session stays stored and no signed-out note is given.
TEST(SignOut, OfflineFailsAndKeepsTheUser) {
  BrowserSignIn rig;
  rig.run(rig.service->signInWithPassword("ada@example.com", "correct horse"));
  rig.service->setPageVisible(false);
  rig.notes.clear();
  rig.fake.stop();
  try {
    rig.run(rig.service->signOut());
    ADD_FAILURE() << "no error";
  } catch (const AuthError& e) {
    EXPECT_EQ(e.name(), "AuthRetryableFetchError");
    // The text is libcurl's wording for a failed connection, carried through into the error.
    EXPECT_NE(std::string(e.what()).find("Couldn't connect to server"), std::string::npos);
  }
  EXPECT_TRUE(rig.storedSession());
  EXPECT_TRUE(rig.notes.empty());
}

// Both rounds must end alike: session and verifier gone, and exactly one false note. In the second
// the service has already dropped the session, and its answer to the logout must not keep the user
// signed in locally.
TEST(SignOut, EndsTheSessionAtTheServiceOrLocallyWhenTheServiceForgotIt) {
  for (const bool forgotten : {false, true}) {
    SCOPED_TRACE(forgotten ? "forgotten by the service" : "known to the service");
    BrowserSignIn rig;
    rig.run(rig.service->signInWithPassword("ada@example.com", "correct horse"));
    // Read before signing out, since the stored session is gone by the time the logout header is
    // checked.
    const std::string token = rig.storedSession()->value("access_token", "");
    rig.begin();  // a sign-in left under way: its verifier goes too
    rig.notes.clear();
    if (forgotten) {
      rig.fake.endSessionsOf("ada@example.com");
    }
    rig.fake.clearRequests();
    rig.run(rig.service->signOut());
    EXPECT_FALSE(rig.storedSession());
    EXPECT_EQ(rig.verifier(), std::nullopt);
    EXPECT_EQ(rig.notes, (std::vector<bool>{false}));
    const auto logout = rig.fake.requests().at(0);
    EXPECT_EQ(logout.target, "/auth/v1/logout?scope=global");
    EXPECT_EQ(logout.header("authorization"), "Bearer " + token);
    EXPECT_FALSE(rig.run(rig.service->isAuthenticated()));
  }
}

// The list of secrets grows as the test makes new ones, and the whole console is searched for each
// at the end. Positions matter: 0 is the first access token, 1 its refresh token, 2 the password
// and 3 the verifier, so anything new must be added after these.
TEST(Secrecy, NoSecretReachesTheConsoleAndTheFallbackFileIsOwnerOnly) {
  BrowserSignIn rig;
  rig.run(rig.service->signInWithPassword("ada@example.com", "correct horse"));
  const Json first = *rig.storedSession();
  std::vector<std::string> secrets = {first.value("access_token", ""), first.value("refresh_token", ""),
                                      "correct horse"};
  struct stat st {};
  ASSERT_EQ(::stat((rig.dir / "auth-session.json").c_str(), &st), 0);
  // The mask drops the file type bits and keeps the permission, setuid, setgid and sticky bits, so
  // 0600 means read and write for the owner and nothing else.
  EXPECT_EQ(st.st_mode & 07777U, 0600U);
  // Failures that write console lines: failing and refused refreshes, forged
  // callbacks, failed exchanges, and answers that echo what they were sent.
  rig.service->setPageVisible(false);
  test::FakeAuthFailure down;
  // A hundred failures outlast the back-off, so the refresh gives up instead of succeeding on a
  // late attempt.
  rig.fake.script("/auth/v1/token?grant_type=refresh_token", down, 100);
  (void)rig.runAdvancing(rig.service->refreshAccessToken());
  // Failures left over from the hundred would otherwise answer the later refresh in place of the
  // refusal scripted for it.
  rig.fake.clearScript();
  EXPECT_FALSE(rig.run(rig.service->handleAuthCallback(
      "glimmerbox://auth/callback#access_token=" + secrets[0] + "&refresh_token=" + secrets[1])));
  const std::string challenge = rig.begin();
  secrets.push_back(*rig.verifier());
  // A failed exchange leaves the verifier stored, which is why the same sign-in can be completed
  // with the genuine code further down.
  EXPECT_FALSE(rig.callback("code=bogus-code-that-is-long-enough"));
  secrets.emplace_back("bogus-code-that-is-long-enough");
  test::FakeAuthFailure echo;
  echo.status = 400;
  // The last secret is the bogus code and number 3 the verifier, so the answer echoes both values
  // the exchange sent. The console line must show [hidden] twice.
  echo.rawBody = "<html>you sent " + secrets.back() + " and " + secrets[3] + "</html>";
  rig.fake.script("/auth/v1/token?grant_type=pkce", echo);
  EXPECT_FALSE(rig.callback("code=bogus-code-that-is-long-enough"));
  const std::string code = rig.genuineCode(challenge);
  secrets.push_back(code);
  EXPECT_TRUE(rig.callback("code=" + code));
  // This belongs to the session the browser sign-in just stored, so it differs from the refresh
  // token at position 1.
  const std::string refresh = rig.storedSession()->value("refresh_token", "");
  secrets.push_back(refresh);
  test::FakeAuthFailure refused;
  refused.status = 400;
  refused.body = Json{{"msg", "Invalid Refresh Token: " + refresh}};
  rig.fake.script("/auth/v1/token?grant_type=refresh_token", refused);
  EXPECT_EQ(rig.run(rig.service->refreshAccessToken()), std::nullopt);

  const std::string console = rig.consoleText();
  EXPECT_NE(console.find("[glimmerbox] token refresh failed {\"error\":\"Invalid Refresh Token: [hidden]\""),
            std::string::npos)
      << console;
  EXPECT_NE(console.find("[glimmerbox] the sign-in code could not be exchanged {\"error\":\"<html>you sent "
                         "[hidden] and [hidden]</html>\",\"status\":400}"),
            std::string::npos)
      << console;
  EXPECT_NE(console.find("carried tokens instead of a code"), std::string::npos);
  for (const std::string& secret : secrets) {
    // Searching for an empty string succeeds at position 0, so an empty secret would look like a
    // leak; stopping here names the real cause.
    ASSERT_FALSE(secret.empty());
    EXPECT_EQ(console.find(secret), std::string::npos) << "secret in: " << console;
  }
}

// The service echoes the password in its answer, and that answer becomes the error text. Only the
// secret is replaced: the rest of the message and the status still reach the user.
TEST(Secrecy, ErrorsShownToTheUserNeverRepeatThePassword) {
  test::SessionRig rig;
  rig.start();
  test::FakeAuthFailure echo;
  echo.status = 400;
  echo.rawBody = "bad request: password=correct horse";
  rig.fake.script("/auth/v1/token?grant_type=password", echo);
  try {
    rig.run(rig.service->signInWithPassword("ada@example.com", "correct horse"));
    ADD_FAILURE() << "no error";
  } catch (const AuthError& e) {
    EXPECT_EQ(std::string(e.what()), "bad request: password=[hidden]");
    EXPECT_EQ(e.status(), 400);
  }
}

}  // namespace
}  // namespace gbx::ui
