// Refresh grants: one at a time, back-off on retryable failures, and what each
// kind of failure does to the stored session; getValidAccessToken around them.
#include <gtest/gtest.h>

#include "integration/session/session_rig.hpp"

namespace gbx::ui {
namespace {

using std::chrono::seconds;
using test::failureAnswer;
using test::FakeAuthFailure;

// An answer whose body is not JSON (a proxy's or captive portal's page).
FakeAuthFailure page(int status) {
  FakeAuthFailure f;
  f.status = status;
  f.rawBody = "<html><body>Please sign in to the network</body></html>";
  return f;
}

// A signed-in rig with the page hidden (no ticks), whose stored access token
// has secondsLeft to live.
struct SignedIn : test::SessionRig {
  // The order matters: the page is hidden before the session is seeded so that no tick refreshes
  // it, and the records are cleared last so that a test sees just its own notes, requests and
  // attempts.
  explicit SignedIn(std::int64_t secondsLeft) {
    start();
    service->setPageVisible(false);
    seeded = seedSession(secondsLeft);
    notes.clear();
    fake.clearRequests();
    timed.started.clear();
  }
  std::string seededToken() const { return seeded.value("access_token", ""); }
  Json seeded;
};

TEST(Refresh, ConcurrentCallersShareOneGrantAndSpendTheTokenOnce) {
  SignedIn rig(60);  // inside the 90-second margin: every reader must refresh first
  // The outer optional says whether the caller has finished, the inner one is its result. A caller
  // that finished with no token is thus told apart from one still waiting.
  std::vector<std::optional<std::optional<std::string>>> tokens(4);
  for (auto& slot : tokens) {
    // The service and slot are passed as parameters, not captured: the lambda is a temporary that
    // dies while its coroutine is still suspended, and captures would die with it. The vector must
    // not be resized while the references to its slots are in use.
    core::spawn(
        [](AuthSessionService& s, std::optional<std::optional<std::string>>& out) -> core::Task<void> {
          out = co_await s.getValidAccessToken();
        }(*rig.service, slot));
  }
  ASSERT_TRUE(
      rig.loop.runUntil([&] { return std::ranges::all_of(tokens, [](auto& t) { return t.has_value(); }); }));
  EXPECT_EQ(rig.fake.countRequests("/auth/v1/token?grant_type=refresh_token"), 1);
  // A refresh token is good for one grant, so a second caller sending the same one would be
  // counted here.
  EXPECT_EQ(rig.fake.reusedRefreshTokens(), 0);
  const std::string fresh = rig.storedSession()->value("access_token", "");
  EXPECT_NE(fresh, rig.seededToken());
  for (auto& t : tokens) {
    EXPECT_EQ(**t, fresh);
  }
  EXPECT_EQ(rig.notes, (std::vector<bool>{true}));  // token refreshed
}

// Time is virtual, so the exact moment of each attempt can be checked. Whatever the failure, the
// stored session must survive it, and a note is given only when a refresh succeeds.
TEST(Refresh, RetryableFailuresBackOffUnderThirtySecondsAndKeepTheSession) {
  struct Case {
    std::string name;
    FakeAuthFailure failure;
    int failures;
    std::vector<std::int64_t> offsets;  // virtual ms of each attempt after the first
    bool refreshed;
  };
  FakeAuthFailure drop;
  drop.kind = FakeAuthFailure::Kind::DropConnection;
  // The waits double from 200 ms: 200, 400, 800 and so on up to 12800, which puts the eighth
  // attempt at 25400. The next wait of 25600 would end at 51000, past thirty seconds, so there is
  // no ninth.
  const std::vector<std::int64_t> all = {0, 200, 600, 1400, 3000, 6200, 12600, 25400};
  const std::vector<Case> cases = {
      {"503 throughout", failureAnswer(503), 100, all, false},
      {"502 throughout", failureAnswer(502), 100, all, false},
      {"504 throughout", failureAnswer(504), 100, all, false},
      {"dropped connections throughout", drop, 100, all, false},
      {"2xx that is not JSON throughout", page(200), 100, all, false},
      {"2xx without a session throughout", failureAnswer(200, {{"user", {{"id", "u"}}}}), 100, all, false},
      {"two 503 then success", failureAnswer(503), 2, {0, 200, 600}, true},
      {"a 2xx that is not JSON then success", page(200), 1, {0, 200}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SignedIn rig(3000);
    rig.fake.script("/auth/v1/token?grant_type=refresh_token", c.failure, c.failures);
    // Building the rig may already have moved the virtual clock, so offsets are measured from
    // here.
    const std::int64_t t0 = rig.loop.now();
    const auto token = rig.runAdvancing(rig.service->refreshAccessToken());
    std::vector<std::int64_t> offsets;
    for (const auto& [at, url] : rig.timed.started) {
      offsets.push_back(at - t0);
    }
    EXPECT_EQ(offsets, c.offsets);
    EXPECT_EQ(token.has_value(), c.refreshed);
    ASSERT_TRUE(rig.storedSession());
    // The token must be unchanged exactly when the refresh failed, so one comparison covers both
    // outcomes.
    EXPECT_EQ(rig.storedSession()->value("access_token", "") == rig.seededToken(), !c.refreshed);
    EXPECT_EQ(rig.notes, c.refreshed ? std::vector<bool>{true} : std::vector<bool>{});
  }
}

// Deletion takes both a refusing status and an error body that names the refusal. The same body
// deletes under 400 but not under 500, and a 403 deletes with that body but not with a proxy's
// page.
TEST(Refresh, OnlyTheServiceRefusingTheGrantDeletesTheSession) {
  struct Case {
    std::string name;
    FakeAuthFailure answer;
    bool deleted;
  };
  const Json used{{"error_code", "refresh_token_already_used"},
                  {"msg", "Invalid Refresh Token: Already Used"}};
  const std::vector<Case> cases = {
      {"400 refusal", failureAnswer(400, used), true},
      {"401 refusal", failureAnswer(401, used), true},
      {"403 refusal", failureAnswer(403, used), true},
      {"older error shape",
       failureAnswer(400, {{"error", "invalid_grant"}, {"error_description", "Not Found"}}), true},
      {"session gone",
       failureAnswer(400, {{"error_code", "session_not_found"}, {"msg", "Session not found"}}), true},
      {"500 with an error body", failureAnswer(500, used), false},
      {"500 saying the session is gone", failureAnswer(500, {{"error_code", "session_not_found"}}), false},
      {"403 page of a proxy", page(403), false},
      {"404 page", page(404), false},
      {"400 with an empty object", failureAnswer(400, Json::object()), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SignedIn rig(3000);
    rig.fake.script("/auth/v1/token?grant_type=refresh_token", c.answer);
    // Plain run is enough, without advancing the clock, because none of these answers leads to a
    // back-off wait.
    EXPECT_EQ(rig.run(rig.service->refreshAccessToken()), std::nullopt);
    EXPECT_EQ(rig.fake.countRequests("/auth/v1/token"), 1);  // none of them is tried again
    EXPECT_EQ(!rig.storedSession(), c.deleted);
    EXPECT_EQ(rig.notes, c.deleted ? std::vector<bool>{false} : std::vector<bool>{});
    if (!c.deleted) {
      // The kept session is refreshed once the service answers properly again.
      const auto token = rig.run(rig.service->refreshAccessToken());
      ASSERT_TRUE(token);
      EXPECT_NE(*token, rig.seededToken());
    }
  }
}

TEST(ValidAccessToken, DependsOnTimeLeftAndWhetherTheServiceAnswers) {
  struct Case {
    std::string name;
    std::int64_t secondsLeft;
    bool reachable;
    enum { Same, Fresh, None } expect;
  };
  // The pairs at 91 and 90 seconds pin the margin: exactly 90 left already counts as due.
  // Unreachable, a token with 600 seconds is still handed out, while one inside the margin is
  // withheld even though it has not expired.
  const std::vector<Case> cases = {
      {"91 s left, reachable", 91, true, Case::Same},      {"600 s left, reachable", 600, true, Case::Same},
      {"90 s left, reachable", 90, true, Case::Fresh},     {"30 s left, reachable", 30, true, Case::Fresh},
      {"600 s left, unreachable", 600, false, Case::Same}, {"90 s left, unreachable", 90, false, Case::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SignedIn rig(c.secondsLeft);
    if (!c.reachable) {
      // The service is stopped after the rig has signed in and seeded its session, which need it
      // running.
      rig.fake.stop();
    }
    // With the service down a due refresh waits between attempts, so the virtual clock has to be
    // moved for the call to end.
    const auto token = rig.runAdvancing(rig.service->getValidAccessToken());
    switch (c.expect) {
      case Case::Same:
        EXPECT_EQ(token, rig.seededToken());
        break;
      case Case::Fresh:
        ASSERT_TRUE(token);
        EXPECT_NE(*token, rig.seededToken());
        EXPECT_EQ(*token, rig.storedSession()->value("access_token", ""));
        break;
      case Case::None:
        EXPECT_EQ(token, std::nullopt);
        // The user counts as not authenticated for now, although the session is still stored.
        EXPECT_FALSE(rig.runAdvancing(rig.service->isAuthenticated()));
        break;
    }
    // Unreachable or not, the session stays for later.
    ASSERT_TRUE(rig.storedSession());
    if (!c.reachable) {
      EXPECT_EQ(rig.storedSession()->value("access_token", ""), rig.seededToken());
    }
  }
}

// With 600 seconds left no refresh is due, so the empty result shows that the service is asked
// about the session too. Its answer that the session has ended deletes it, unlike the unreachable
// case above, where the token is kept.
TEST(ValidAccessToken, SessionTheServiceEndedSignsTheUserOut) {
  SignedIn rig(600);
  rig.fake.endSessionsOf("ada@example.com");
  EXPECT_EQ(rig.run(rig.service->getValidAccessToken()), std::nullopt);
  EXPECT_FALSE(rig.storedSession());
  EXPECT_EQ(rig.notes, (std::vector<bool>{false}));
  EXPECT_EQ(rig.run(rig.service->getCurrentUserInfo()), std::nullopt);
}

}  // namespace
}  // namespace gbx::ui
