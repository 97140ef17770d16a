// The account panel's refresh, the subscription alert and the sign-in reminder.
#include <gtest/gtest.h>

#include "integration/controller/controller_rig.hpp"

namespace gbx::test {
namespace {

// Edits a copy of the default status, inside its "subscription" object only. A null value removes
// the key instead of storing null, so {"current_period_end", nullptr} gives a record without that
// field; other values add or replace theirs.
Json statusWith(const Json& changes) {
  Json status = defaultSubscriptionStatus();
  for (const auto& [key, value] : changes.items()) {
    if (value.is_null()) {
      status["subscription"].erase(key);
    } else {
      status["subscription"][key] = value;
    }
  }
  return status;
}

TEST(SubscriptionAlert, ABlockedAccountRaisesItWithThePeriodEndInTheUsersZone) {
  ControllerRig rig;
  rig.seedSession();
  // The session and the answer are set up before start(), because the checks right after it look
  // at the result of the first refresh. Midnight UTC on 1 February is 19:00 on 31 January in New
  // York, hence the earlier date in the text.
  rig.api.setSubscriptionStatus(statusWith({{"status", "past_due"}}));
  rig.start();
  EXPECT_TRUE(rig.dom.visible("subscription-alert-overlay"));
  // 2024-02-01T00:00:00Z is still the last day of January in New York.
  EXPECT_EQ(
      rig.dom.text("subscription-alert-text"),
      "Pro is past due. Uploads may be blocked until billing is resolved. Current period ends Jan 31, 2024.");
  EXPECT_TRUE(rig.dom.hasClass("subscription-status-badge", "subscription-status-badge--warn"));
}

TEST(SubscriptionAlert, WithoutAPeriodEndTheTextStopsAfterTheFirstSentence) {
  ControllerRig rig;
  rig.seedSession();
  // The status itself is fine here: can_upload being false is enough to produce the alert text.
  rig.api.setSubscriptionStatus(
      statusWith({{"status", "active"}, {"can_upload", false}, {"current_period_end", nullptr}}));
  rig.start();
  EXPECT_EQ(rig.dom.text("subscription-alert-text"),
            "Pro is active. Uploads may be blocked until billing is resolved.");
}

// Goes through the three ways of closing the alert: the close button, the backdrop and Manage. A
// dismissal lasts only until the next refresh that still finds the account blocked, so a refresh
// comes before each further attempt.
TEST(SubscriptionAlert, DismissedComesBackAtTheNextRefreshAndManageOpensTheWebsite) {
  ControllerRig rig;
  rig.seedSession();
  rig.api.setSubscriptionStatus(statusWith({{"status", "unpaid"}}));
  rig.start();
  rig.dom.send({{"type", "click"}, {"id", "subscription-alert-close"}});
  EXPECT_TRUE(rig.dom.hidden("subscription-alert-overlay"));

  // startRefresh only sets the request going; settle() lets the answer arrive and be handled
  // before the checks.
  rig.controller->account().startRefresh("auth-change");
  rig.settle();
  EXPECT_TRUE(rig.dom.visible("subscription-alert-overlay"));
  rig.dom.send({{"type", "backdrop"}, {"id", "subscription-alert-overlay"}});
  EXPECT_TRUE(rig.dom.hidden("subscription-alert-overlay"));

  rig.controller->account().startRefresh("auth-change");
  rig.settle();
  rig.dom.send({{"type", "click"}, {"id", "subscription-alert-manage"}});
  EXPECT_TRUE(rig.dom.hidden("subscription-alert-overlay"));
  EXPECT_EQ(rig.host.websiteRequests, 1);

  // An account no longer blocked hides it.
  rig.api.setSubscriptionStatus(defaultSubscriptionStatus());
  rig.controller->account().startRefresh("auth-change");
  rig.settle();
  // Manage had already closed the alert, so this shows that a refresh with an unblocked account
  // does not raise it again.
  EXPECT_TRUE(rig.dom.hidden("subscription-alert-overlay"));
}

TEST(SubscriptionRefresh, AFailureKeepsTheLoadedPlanAndAddsANote) {
  ControllerRig rig;
  rig.seedSession();
  rig.start();
  ASSERT_EQ(rig.dom.text("subscription-plan"), "Pro");
  // The plan is loaded by start() first, so that there is something to keep when this scripted 500
  // answers the next refresh.
  rig.api.scriptAnswer("/api/subscription/status", {500, R"({"error":"database down"})"});
  rig.controller->account().startRefresh("auth-change");
  rig.settle();
  EXPECT_EQ(rig.dom.text("subscription-plan"), "Pro");
  const Json notes = rig.dom.children("subscription-notes");
  ASSERT_FALSE(notes.empty());
  // The note is expected last in the list and quotes the HTTP status and the raw body of the
  // answer.
  EXPECT_EQ(notes.back()["text"],
            "Last refresh issue: Subscription status failed (500): {\"error\":\"database down\"}");
  const auto reports = rig.reports("subscription_status_failed");
  ASSERT_EQ(reports.size(), 1U);
  // The reason passed to startRefresh travels into the report as its context.
  EXPECT_EQ(reports[0]["event_data"]["context"], "auth-change");
}

TEST(SubscriptionRefresh, AnAnswerWithoutARecordShowsNoSubscriptionData) {
  ControllerRig rig;
  rig.seedSession();
  // The whole answer is replaced here, because statusWith can only change fields within a record,
  // not set the record itself to null.
  rig.api.setSubscriptionStatus(Json{{"email", "ada@example.com"}, {"subscription", nullptr}});
  rig.start();
  EXPECT_EQ(rig.dom.text("subscription-summary"), "No subscription data is available yet.");
  EXPECT_EQ(rig.dom.text("subscription-status-badge"), "Unknown");
}

TEST(SubscriptionRefresh, AnAnswerThatArrivesAfterSignOutIsDropped) {
  ControllerRig rig;
  rig.seedSession();
  rig.start();
  // A past due status is used so that an answer applied by mistake would be noticed: it would fill
  // the state and raise the alert.
  rig.api.setSubscriptionStatus(statusWith({{"status", "past_due"}}));
  rig.controller->account().startRefresh("auth-change");
  // The request is on its way; the user signs out before the answer is handled.
  rig.controller->authChanges().onAuthStateChanged(false);
  rig.settle();
  // The state, the alert and the panel text are checked separately, as a late answer could leak
  // into one of them alone.
  EXPECT_EQ(rig.state().subscription, nullptr);
  EXPECT_TRUE(rig.dom.hidden("subscription-alert-overlay"));
  EXPECT_EQ(rig.dom.text("subscription-summary"), "Sign in to load your plan and upload allowance.");
}

// Two refreshes overlap and their answers arrive in reverse order. The proxy lets the service
// answer the first request but keeps that answer back, so "New" is shown before "Old" arrives. The
// last check fails if answers are applied simply in order of arrival.
TEST(SubscriptionRefresh, AnOlderAnswerNeverReplacesANewerOne) {
  RigOptions options;
  options.apiThroughProxy = true;
  ControllerRig rig(options);
  rig.seedSession();
  rig.start();
  const auto asked = [&] { return rig.api.requestsTo("/api/subscription/status").size(); };
  // start() has already made requests of its own, so later counts are relative to this one.
  const std::size_t before = asked();
  // The service answers the first refresh with the older plan and the second
  // with the newer one; the first answer is held on its way back.
  rig.api.scriptAnswer("/api/subscription/status", {200, statusWith({{"plan_name", "Old"}}).dump()});
  rig.api.scriptAnswer("/api/subscription/status", {200, statusWith({{"plan_name", "New"}}).dump()});
  // The hour is only an upper bound: releaseHeld() ends the wait. The fault has to be scripted
  // before the first refresh, and it is used up by that one request, which faultsDone() confirms
  // at the end.
  rig.apiProxy->script("/api/subscription/status",
                       ProxyFault{ProxyFault::Kind::HoldAnswer, 0, std::chrono::hours(1)});
  rig.controller->account().startRefresh("auth-change");
  // The service has taken the first one (and picked its answer) before the second goes.
  ASSERT_TRUE(rig.runUntil([&] { return asked() == before + 1; }));
  rig.controller->account().startRefresh("auth-change");
  ASSERT_TRUE(rig.runUntil([&] { return rig.dom.text("subscription-plan") == "New"; }));
  // The older answer arrives last.
  rig.apiProxy->releaseHeld();
  rig.settle();
  // Exactly two requests were made, so "New" was not restored by an additional refresh.
  EXPECT_EQ(asked(), before + 2);
  EXPECT_EQ(rig.apiProxy->faultsDone(), 1);
  EXPECT_EQ(rig.dom.text("subscription-plan"), "New");
}

// A focus event is what gives the reminder a chance to return. The waits add up: 10 s is within
// the 30 second limit, and 10 + 21 = 31 s is just past it.
TEST(SignInReminder, ShownAtMostOncePer30SecondsAndOnlyWhileSignedOut) {
  ControllerRig rig;
  rig.start();
  ASSERT_TRUE(rig.dom.visible("signin-reminder-overlay"));
  rig.dom.send({{"type", "click"}, {"id", "signin-reminder-close"}});
  EXPECT_TRUE(rig.dom.hidden("signin-reminder-overlay"));

  rig.settle(std::chrono::seconds(10));
  rig.dom.send({{"type", "focus"}});
  EXPECT_TRUE(rig.dom.hidden("signin-reminder-overlay")) << "10 s after it was shown";

  rig.settle(std::chrono::seconds(21));
  rig.dom.send({{"type", "focus"}});
  EXPECT_TRUE(rig.dom.visible("signin-reminder-overlay")) << "31 s after it was shown";
  rig.dom.send({{"type", "backdrop"}, {"id", "signin-reminder-overlay"}});
  EXPECT_TRUE(rig.dom.hidden("signin-reminder-overlay"));
}

TEST(SignInReminder, ItsSignInButtonStartsAGoogleSignIn) {
  ControllerRig rig;
  rig.start();
  rig.dom.send({{"type", "click"}, {"id", "signin-reminder-signin"}});
  rig.settle();
  EXPECT_TRUE(rig.dom.hidden("signin-reminder-overlay"));
  ASSERT_EQ(rig.opener.opened.size(), 1U);
  // Only the path and the provider are matched, which leaves the host and further parameters open.
  EXPECT_NE(rig.opener.opened[0].find("/auth/v1/authorize?provider=google"), std::string::npos);
}

TEST(SignInReminder, NotShownWhileSignedIn) {
  ControllerRig rig;
  rig.seedSession();
  rig.start();
  // Waiting 31 s rules out the 30 second limit as the cause, so only the signed-in state can keep
  // the reminder hidden.
  rig.settle(std::chrono::seconds(31));
  rig.dom.send({{"type", "focus"}});
  EXPECT_TRUE(rig.dom.hidden("signin-reminder-overlay"));
}

}  // namespace
}  // namespace gbx::test
