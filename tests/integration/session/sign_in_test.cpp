// Password sign-in, the requests it makes, its errors, and keeping the session
// across a restart of the service object.
#include <gtest/gtest.h>

#include "integration/session/session_rig.hpp"

namespace gbx::ui {
namespace {

using test::FakeAuthFailure;

// Signs in against an empty store and checks the result from three sides: the notifications, the
// stored session and the requests the fake service received.
TEST(PasswordSignIn, StoresTheSessionNotifiesTrueAndSendsTheServiceHeaders) {
  test::SessionRig rig;
  auto& service = rig.start();
  EXPECT_EQ(rig.notes, (std::vector<bool>{false}));  // the initial notification: nobody signed in
  rig.run(service.signInWithPassword("ada@example.com", "correct horse"));
  EXPECT_EQ(rig.notes, (std::vector<bool>{false, true}));
  const auto stored = rig.storedSession();
  ASSERT_TRUE(stored);
  EXPECT_FALSE(stored->value("access_token", "").empty());
  EXPECT_TRUE(rig.run(service.isAuthenticated()));
  EXPECT_EQ(rig.run(service.getCurrentUserInfo()),
            (UserInfo{stored->at("user").at("id"), "ada@example.com", "Ada Lovelace"}));

  // Start-up with an empty store sends nothing, so the password grant is request 0. The user
  // lookup made by the checks above follows it; the size check leaves room for further lookups.
  const auto requests = rig.fake.requests();
  ASSERT_GE(requests.size(), 2U);
  const auto& grant = requests[0];
  EXPECT_EQ(grant.method, "POST");
  EXPECT_EQ(grant.target, "/auth/v1/token?grant_type=password");
  EXPECT_EQ(grant.header("apikey"), "anon-key-for-tests");
  EXPECT_EQ(grant.header("authorization"), "Bearer anon-key-for-tests");
  EXPECT_EQ(grant.header("x-supabase-api-version"), "2024-01-01");
  EXPECT_EQ(grant.header("x-client-info"), "glimmerbox-desktop/0.1.0");
  EXPECT_EQ(grant.header("content-type"), "application/json;charset=UTF-8");
  EXPECT_EQ(Json::parse(grant.body), (Json{{"email", "ada@example.com"},
                                           {"password", "correct horse"},
                                           {"gotrue_meta_security", Json::object()}}));
  const auto& user = requests[1];
  EXPECT_EQ(user.target, "/auth/v1/user");
  // Before sign-in the bearer was the anon key; from here on it is the access token of the stored
  // session.
  EXPECT_EQ(user.header("authorization"), "Bearer " + stored->value("access_token", ""));
}

// Each case signs in once with a known user and compares the thrown AuthError's name, text and
// status. The dropped connection runs separately at the end because its message is not compared.
TEST(PasswordSignIn, FailuresThrowNamedErrorsAndStoreNothing) {
  struct Case {
    std::string name;
    // Without a value nothing is scripted, and the fake judges the password itself.
    std::optional<FakeAuthFailure> failure;
    std::string password;
    std::string errorName, message;
    // What AuthError::status() returns, which can differ from the HTTP status: the 200 answer
    // without a session is reported as 500.
    long status;
  };
  FakeAuthFailure drop;
  drop.kind = FakeAuthFailure::Kind::DropConnection;
  auto status = [](int code, Json body) {
    FakeAuthFailure f;
    f.status = code;
    f.body = std::move(body);
    return f;
  };
  // The rows also fix where the message comes from: error_description wins over error when both
  // are present, and a body with no known message field is quoted whole, as in {"code":400}.
  const std::vector<Case> cases = {
      {"wrong password", std::nullopt, "wrong", "AuthApiError", "Invalid login credentials", 400},
      {"message field", status(429, {{"message", "Too many requests"}}), "x", "AuthApiError",
       "Too many requests", 429},
      {"error_description", status(400, {{"error_description", "Bad grant"}, {"error", "invalid_grant"}}),
       "x", "AuthApiError", "Bad grant", 400},
      {"error only", status(400, {{"error", "invalid_grant"}}), "x", "AuthApiError", "invalid_grant", 400},
      {"no message field", status(400, {{"code", 400}}), "x", "AuthApiError", R"({"code":400})", 400},
      {"service unavailable", status(503, {{"msg", "upstream down"}}), "x", "AuthRetryableFetchError",
       "upstream down", 503},
      {"answer without a session", status(200, {{"user", {{"id", "u"}}}}), "x",
       "AuthInvalidTokenResponseError", "Auth session or user missing", 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh rig per case keeps scripted answers, stored values and notifications from leaking
    // into the next one.
    test::SessionRig rig;
    auto& service = rig.start();
    if (c.failure) {
      rig.fake.script("/auth/v1/token?grant_type=password", *c.failure);
    }
    try {
      rig.run(service.signInWithPassword("ada@example.com", c.password));
      ADD_FAILURE() << "no error";
    } catch (const AuthError& e) {
      EXPECT_EQ(e.name(), c.errorName);
      EXPECT_EQ(std::string(e.what()), c.message);
      EXPECT_EQ(e.status(), c.status);
    }
    EXPECT_FALSE(rig.storedSession());
    // Only the initial notification is there: a failed sign-in announces nothing, not even a
    // second false.
    EXPECT_EQ(rig.notes, (std::vector<bool>{false}));
  }
  test::SessionRig rig;
  auto& service = rig.start();
  rig.fake.script("/auth/v1/token", drop);
  try {
    rig.run(service.signInWithPassword("ada@example.com", "correct horse"));
    ADD_FAILURE() << "no error";
  } catch (const AuthError& e) {
    EXPECT_EQ(e.name(), "AuthRetryableFetchError");
    // No HTTP answer arrived, so the status is 0, yet the error has the same retryable name as a
    // 503.
    EXPECT_EQ(e.status(), 0);
  }
}

// Uses the file-backed store. The rig, and with it the file, outlives the service, so the second
// start() reads what the first service wrote.
TEST(SessionAcrossRestart, StoredSessionIsResumedWithoutARefresh) {
  test::SessionRig rig(true);
  rig.start();
  rig.run(rig.service->signInWithPassword("ada@example.com", "correct horse"));
  const std::string token = rig.storedSession()->value("access_token", "");
  // start() would build the new service before its assignment destroyed the old one; resetting
  // first keeps the two from being alive together.
  rig.service.reset();
  rig.notes.clear();
  rig.fake.clearRequests();

  auto& again = rig.start();
  // The stored session is announced (sign-in), then the initial notification.
  EXPECT_EQ(rig.notes, (std::vector<bool>{true, true}));
  EXPECT_TRUE(rig.run(again.isAuthenticated()));
  EXPECT_EQ(rig.run(again.getValidAccessToken()), token);
  // The path without a query covers password and refresh grants alike.
  EXPECT_EQ(rig.fake.countRequests("/auth/v1/token"), 0);
}

// A session with 60 seconds left is due for refresh at start-up. A success replaces it, a 400
// removes it, and a 503 leaves it stored although the user is reported as signed out.
TEST(SessionAcrossRestart, StartUpRefreshesAnExpiringSessionAndDropsARejectedOne) {
  struct Case {
    std::string name;
    std::optional<int> refreshStatus;  // scripted answer of the refresh grant
    bool kept;
    std::vector<bool> notes;
  };
  const std::vector<Case> cases = {
      {"refreshed", std::nullopt, true, {true, true}},
      {"rejected", 400, false, {false, false}},
      {"service down", 503, true, {false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::SessionRig rig;
    // Seeded before the service exists, so that its start-up finds the session.
    const Json seeded = rig.seedSession(60);
    if (c.refreshStatus) {
      FakeAuthFailure f;
      f.status = *c.refreshStatus;
      f.body = Json{{"error_code", "refresh_token_not_found"}, {"msg", "Invalid Refresh Token"}};
      rig.fake.script("/auth/v1/token?grant_type=refresh_token", f, 100);
    }
    // Built by hand because rig.start() waits with virtual time standing still, where the back-off
    // after a 503 would never end.
    rig.service = std::make_unique<AuthSessionService>(rig.loop, rig.timed, rig.credentials(), rig.opener,
                                                       rig.settings(), rig.console);
    // Must come before time advances, or refresh ticks could fire during the back-off and add
    // requests and notifications of their own.
    rig.service->setPageVisible(false);
    rig.service->onAuthenticationStateChanged([&rig](bool b) { rig.notes.push_back(b); });
    rig.runAdvancing(rig.service->ready());
    EXPECT_EQ(rig.storedSession().has_value(), c.kept);
    EXPECT_EQ(rig.notes, c.notes);
    // Only the unscripted case gets a new token; the 503 case keeps its session but gains no new
    // one.
    if (!c.refreshStatus) {
      EXPECT_NE(rig.storedSession()->value("access_token", ""), seeded.value("access_token", ""));
    }
  }
}

}  // namespace
}  // namespace gbx::ui
