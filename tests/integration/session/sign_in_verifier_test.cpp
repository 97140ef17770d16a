// The verifier of a browser sign-in under way: a wrong or stray callback leaves
// it, success, a new sign-in and sign-out end it, and it expires after ten
// minutes, in virtual time; verifiers stored by an earlier run or an older build.
#include <gtest/gtest.h>

#include <functional>

#include "integration/session/browser_rig.hpp"
#include "support/fake_auth_tokens.hpp"

namespace gbx::ui {
namespace {

using std::chrono::milliseconds;
using std::chrono::minutes;
using test::BrowserSignIn;
using test::failureAnswer;
using test::FakeAuthFailure;

TEST(SignInVerifier, AWrongCallbackLeavesTheSignInUnderWayForTheGenuineOne) {
  struct Case {
    std::string name;
    std::optional<FakeAuthFailure> exchangeAnswer;  // scripted answer to the wrong code's exchange
    bool ownFlow;  // the wrong code is one the service issued for someone else's verifier
  };
  FakeAuthFailure drop;
  drop.kind = FakeAuthFailure::Kind::DropConnection;
  FakeAuthFailure garbled;
  garbled.status = 200;
  garbled.rawBody = "<html>portal</html>";
  const std::vector<Case> cases = {
      {"a code the service does not know", std::nullopt, false},
      {"a code issued for another verifier", std::nullopt, true},
      {"the exchange meets a 503", failureAnswer(503, {{"msg", "Service Unavailable"}}), false},
      {"the connection drops", drop, false},
      {"a 2xx that is not JSON", garbled, false},
      {"a 2xx without a session", failureAnswer(200, {{"user", {{"id", "u"}}}}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BrowserSignIn rig;
    rig.fake.addUser({"mallory@example.com", "pw", Json::object(), ""});
    const std::string challenge = rig.begin();
    const auto verifier = rig.verifier();
    ASSERT_TRUE(verifier);
    if (c.exchangeAnswer) {
      rig.fake.script("/auth/v1/token?grant_type=pkce", *c.exchangeAnswer);
    }
    const std::string wrong =
        c.ownFlow ? rig.fake.mintCode("mallory@example.com", test::fakeBase64Url(test::fakeSha256("theirs")))
                  : "stale-or-forged-code";
    EXPECT_FALSE(rig.callback("code=" + wrong));
    EXPECT_EQ(rig.fake.countRequests("/auth/v1/token?grant_type=pkce"), 1);
    EXPECT_EQ(rig.verifier(), verifier);
    EXPECT_FALSE(rig.storedSession());
    EXPECT_TRUE(rig.notes.empty());

    const std::string code = rig.genuineCode(challenge);
    EXPECT_TRUE(rig.callback("code=" + code));
    EXPECT_EQ(rig.notes, (std::vector<bool>{true}));
    EXPECT_EQ(rig.storedSession()->at("user").value("email", ""), "ada@example.com");
    EXPECT_EQ(rig.verifier(), std::nullopt);  // spent: the same code again is not sent
    rig.fake.clearRequests();
    EXPECT_FALSE(rig.callback("code=" + code));
    EXPECT_TRUE(rig.fake.requests().empty());
    const std::string console = rig.consoleText();
    for (const std::string& secret : {*verifier, code, wrong}) {
      EXPECT_EQ(console.find(secret), std::string::npos) << console;
    }
  }
}

TEST(SignInVerifier, ExpiresTenMinutesAfterTheSignInStarted) {
  struct Case {
    milliseconds elapsed;
    bool completes;
  };
  for (const Case& c : {Case{minutes(10) - milliseconds(1), true}, Case{minutes(10), false}}) {
    SCOPED_TRACE(c.elapsed.count());
    BrowserSignIn rig(false);  // the in-memory store: the expiry's whole work ends within advance()
    const std::string challenge = rig.begin();
    rig.loop.advance(c.elapsed);
    // The browser comes back with its code at the end (codes themselves live a few minutes).
    const std::string code = rig.genuineCode(challenge);
    EXPECT_EQ(rig.verifier().has_value(), c.completes);
    rig.fake.clearRequests();
    EXPECT_EQ(rig.callback("code=" + code), c.completes);
    EXPECT_EQ(rig.fake.countRequests("/auth/v1/token"), c.completes ? 1 : 0);
    EXPECT_EQ(rig.storedSession().has_value(), c.completes);
  }
}

TEST(SignInVerifier, ANewSignInReplacesItsVerifierAndRestartsTheTenMinutes) {
  BrowserSignIn rig(false);
  const std::string firstChallenge = rig.begin();
  const auto first = rig.verifier();
  rig.loop.advance(minutes(6));
  const std::string secondChallenge = rig.begin();
  ASSERT_NE(rig.verifier(), first);
  rig.loop.advance(minutes(6));  // twelve minutes after the first start, six after the second
  ASSERT_TRUE(rig.verifier());
  // The first sign-in's code no longer completes; the second's does.
  EXPECT_FALSE(rig.callback("code=" + rig.genuineCode(firstChallenge)));
  EXPECT_TRUE(rig.verifier());
  EXPECT_TRUE(rig.callback("code=" + rig.genuineCode(secondChallenge)));
  EXPECT_EQ(rig.verifier(), std::nullopt);
}

TEST(SignInVerifier, SignOutRemovesItButTheServiceEndingAnOldSessionDoesNot) {
  BrowserSignIn rig;
  rig.run(rig.service->signInWithPassword("ada@example.com", "correct horse"));
  const std::string challenge = rig.begin();
  // Signed out elsewhere: the next token check finds the session gone.
  rig.fake.endSessionsOf("ada@example.com");
  rig.notes.clear();
  EXPECT_EQ(rig.run(rig.service->getValidAccessToken()), std::nullopt);
  EXPECT_EQ(rig.notes, (std::vector<bool>{false}));
  ASSERT_TRUE(rig.verifier());
  EXPECT_TRUE(rig.callback("code=" + rig.genuineCode(challenge)));
  EXPECT_EQ(rig.notes, (std::vector<bool>{false, true}));

  rig.begin();
  ASSERT_TRUE(rig.verifier());
  rig.run(rig.service->signOut());
  EXPECT_EQ(rig.verifier(), std::nullopt);
  EXPECT_EQ(rig.storedVerifierText(), std::nullopt);
}

TEST(SignInVerifier, ALateSessionNotFoundForTheOldTokenLeavesTheNewSession) {
  test::SessionRig rig;
  rig.start();
  rig.service->setPageVisible(false);
  rig.run(rig.service->signInWithPassword("ada@example.com", "correct horse"));
  rig.run(rig.service->beginOAuthSignInWithRedirect(test::kLoopbackRedirect));
  const std::string& url = rig.opener.opened.back();
  const auto at = url.find("code_challenge=") + 15;
  const std::string challenge = url.substr(at, url.find('&', at) - at);
  rig.fake.endSessionsOf("ada@example.com");
  FakeAuthFailure hold;
  hold.kind = FakeAuthFailure::Kind::Hold;
  rig.fake.script("/auth/v1/user", hold);
  rig.notes.clear();

  // A token check sends the old token to the service, whose answer is held back...
  std::optional<std::optional<std::string>> token;
  core::spawn([](AuthSessionService& s, std::optional<std::optional<std::string>>& out) -> core::Task<void> {
    out = co_await s.getValidAccessToken();
  }(*rig.service, token));
  rig.loop.runUntilIdle();
  // ...while the browser sign-in completes and stores a new session.
  const std::string code = rig.fake.mintCode("ada@example.com", challenge);
  EXPECT_TRUE(rig.run(rig.service->handleAuthCallback(test::kLoopbackRedirect + "&code=" + code)));
  const std::string fresh = rig.storedSession()->value("access_token", "");
  rig.fake.releaseHeld();
  ASSERT_TRUE(rig.loop.runUntil([&] { return token.has_value(); }));
  EXPECT_EQ(*token, std::nullopt);  // the old token is worth nothing
  ASSERT_TRUE(rig.storedSession());
  EXPECT_EQ(rig.storedSession()->value("access_token", ""), fresh);
  EXPECT_EQ(rig.notes, (std::vector<bool>{true}));
  EXPECT_TRUE(rig.run(rig.service->isAuthenticated()));
}

TEST(SignInVerifier, VerifiersLeftByAnEarlierRunOrAnOlderBuild) {
  const std::string legacy(86, 'v');  // an older build kept the bare verifier
  struct Case {
    std::string name;
    std::function<std::string(std::int64_t now)> stored;
    std::optional<milliseconds> lifeLeft;  // nullopt: dropped at start-up
  };
  const std::vector<Case> cases = {
      {"bare verifier of an older build", [&](std::int64_t) { return legacy; }, minutes(10)},
      {"dated five minutes ago", [&](std::int64_t now) { return codeVerifierText(legacy, now - 300'000); },
       minutes(5)},
      {"dated eleven minutes ago", [&](std::int64_t now) { return codeVerifierText(legacy, now - 660'000); },
       std::nullopt},
      {"dated far ahead of the clock",
       [&](std::int64_t now) { return codeVerifierText(legacy, now + 3'600'000); }, std::nullopt},
      {"not a verifier", [](std::int64_t) { return std::string("short"); }, std::nullopt},
      {"a record without a time",
       [&](std::int64_t) {
         return Json{{"verifier", legacy}}.dump();
       },
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::SessionRig rig;
    const std::string key = rig.storageKey() + "-code-verifier";
    (void)rig.run(rig.credentials().set(key, c.stored(rig.loop.now())));
    rig.start();
    const auto kept = [&] { return rig.run(rig.credentials().get(key)).value(); };
    if (!c.lifeLeft) {
      EXPECT_EQ(kept(), std::nullopt);
      continue;
    }
    // Kept, now in the dated form, and completing a sign-in for its challenge
    // until its time is up.
    const auto record = codeVerifierFrom(kept().value_or(""));
    ASSERT_TRUE(record && record->createdAt);
    EXPECT_EQ(record->verifier, legacy);
    rig.loop.advance(*c.lifeLeft - milliseconds(1));
    EXPECT_TRUE(kept());
    rig.loop.advance(milliseconds(1));
    EXPECT_EQ(kept(), std::nullopt);
  }
  // Until then, the genuine code completes the sign-in an older build began.
  test::SessionRig rig;
  (void)rig.run(rig.credentials().set(rig.storageKey() + "-code-verifier", legacy));
  rig.start();
  const std::string code =
      rig.fake.mintCode("ada@example.com", test::fakeBase64Url(test::fakeSha256(legacy)));
  EXPECT_TRUE(rig.run(rig.service->handleAuthCallback(test::kLoopbackRedirect + "&code=" + code)));
  EXPECT_EQ(Json::parse(rig.fake.requests().at(0).body).value("code_verifier", ""), legacy);
}

}  // namespace
}  // namespace gbx::ui
