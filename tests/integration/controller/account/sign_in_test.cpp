// Sign-in and sign-out through the page's controls: the email dialog, Google in
// the browser with the loopback callback, deep links, and the signed-in state
// when answers arrive late.
#include <gtest/gtest.h>

#include "integration/controller/controller_rig.hpp"

namespace gbx::test {
namespace {

// Sets the kind alone and leaves the other fields at their defaults, so a test can script a
// failure in one expression.
FakeAuthFailure failureOf(FakeAuthFailure::Kind kind) {
  FakeAuthFailure failure;
  failure.kind = kind;
  return failure;
}

// The tests count requests under this path to tell how many password sign-ins reached the auth
// service, whatever the page shows.
constexpr const char* kPasswordGrant = "/auth/v1/token?grant_type=password";

// Hands the page's submit message to the controller without running the loop. The request is
// therefore still unanswered on return, and a caller must settle() before it looks at the outcome.
void submit(ControllerRig& rig, const std::string& email, const std::string& password) {
  rig.dom.send({{"type", "email-submit"}, {"email", email}, {"password", password}});
}

// Searches every batch of patches the page has received for a write to the field's value. Reading
// the value instead could not tell a field left alone from one rewritten with the same text.
bool patchedValue(const DomModel& dom, const std::string& id) {
  for (const Json& patches : dom.applied()) {
    for (const Json& patch : patches) {
      if (patch["op"] == "value" && patch["id"] == id) {
        return true;
      }
    }
  }
  return false;
}

// The checks follow each send() with no settle(), so opening and closing the dialog must happen
// while the message is handled, without waiting for posted work.
TEST(EmailSignIn, OpeningFocusesTheEmailFieldEmptiesThePasswordAndKeepsTheEmail) {
  ControllerRig rig;
  rig.start();
  rig.dom.send({{"type", "click"}, {"id", "signin-email-btn"}});
  EXPECT_TRUE(rig.dom.visible("email-signin-overlay"));
  EXPECT_TRUE(rig.dom.hidden("email-signin-error"));
  // The error element already holds this text while hidden, so its visibility, not its text, tells
  // whether an error is being shown.
  EXPECT_EQ(rig.dom.text("email-signin-error"), "Invalid email or password.");
  EXPECT_EQ(rig.dom.focused(), "email-signin-input");
  EXPECT_EQ(rig.dom.value("password-signin-input"), "");
  // The field starts out empty here, so an empty value would prove nothing; that no value patch
  // was sent shows the email was kept.
  EXPECT_FALSE(patchedValue(rig.dom, "email-signin-input"));

  // Cancel and a click on the backdrop must each close the dialog, so it is opened again in
  // between.
  rig.dom.send({{"type", "click"}, {"id", "email-signin-cancel"}});
  EXPECT_TRUE(rig.dom.hidden("email-signin-overlay"));
  rig.dom.send({{"type", "click"}, {"id", "signin-email-btn"}});
  rig.dom.send({{"type", "backdrop"}, {"id", "email-signin-overlay"}});
  EXPECT_TRUE(rig.dom.hidden("email-signin-overlay"));
}

TEST(EmailSignIn, MissingFieldsAreRefusedWithoutAsking) {
  ControllerRig rig;
  rig.start();
  rig.dom.send({{"type", "click"}, {"id", "signin-email-btn"}});
  // The first pair holds only a space and a tab, which must count as no email at all. The others
  // leave out the password, then both fields.
  for (const auto& [email, password] : std::vector<std::pair<std::string, std::string>>{
           {"  \t", "secret"}, {ControllerRig::kEmail, ""}, {"", ""}}) {
    submit(rig, email, password);
    rig.settle();
    EXPECT_TRUE(rig.dom.visible("email-signin-error"));
    EXPECT_EQ(rig.dom.text("email-signin-error"), "Enter both email and password.");
  }
  // Each round was settled, which gave a request time to arrive, so zero means the page's side
  // refused all three pairs by itself.
  EXPECT_EQ(rig.auth.countRequests(kPasswordGrant), 0);
}

TEST(EmailSignIn, RejectedPasswordShowsTheServicesMessage) {
  ControllerRig rig;
  rig.start();
  rig.dom.send({{"type", "click"}, {"id", "signin-email-btn"}});
  submit(rig, ControllerRig::kEmail, "wrong");
  // Checked before settle(), while the request is still under way. The button must be enabled
  // again afterwards, or the user could not correct the password and retry.
  EXPECT_TRUE(rig.dom.disabled("email-signin-submit"));
  rig.settle();
  // The service's own wording has replaced the text the dialog opens with, "Invalid email or
  // password."
  EXPECT_EQ(rig.dom.text("email-signin-error"), "Invalid login credentials");
  EXPECT_TRUE(rig.dom.visible("email-signin-error"));
  EXPECT_FALSE(rig.dom.disabled("email-signin-submit"));
  EXPECT_TRUE(rig.dom.visible("email-signin-overlay"));
  EXPECT_FALSE(rig.state().isAuthenticated);
}

TEST(EmailSignIn, AcceptedPasswordSignsInOnceAndLoadsThePlan) {
  ControllerRig rig;
  rig.start();
  rig.dom.send({{"type", "click"}, {"id", "signin-email-btn"}});
  // Enter pressed twice while the first sign-in is under way: one sign-in.
  submit(rig, "  ada@example.com ", ControllerRig::kPassword);
  // The loop has not run since the first submit, so that one cannot have been answered yet. A
  // second request would raise the count below to 2.
  submit(rig, ControllerRig::kEmail, ControllerRig::kPassword);
  rig.settle();
  EXPECT_EQ(rig.auth.countRequests(kPasswordGrant), 1);
  EXPECT_TRUE(rig.dom.hidden("email-signin-overlay"));
  EXPECT_TRUE(rig.dom.hidden("signin-reminder-overlay"));
  EXPECT_EQ(rig.dom.text("auth-chip"), "Signed In");
  EXPECT_EQ(rig.dom.text("signed-in-as"), "Signed in as Ada Lovelace");
  EXPECT_EQ(rig.dom.text("subscription-plan"), "Pro");
  // The plan is asked for once, although the sign-in changes the state, closes the dialog and
  // shows the user's name as well.
  EXPECT_EQ(rig.api.requestsTo("/api/subscription/status").size(), 1U);
  // The sign-in notification also scans the backlog.
  EXPECT_EQ(rig.host.count("list_recent_screenshots"), 2);
}

TEST(EmailSignIn, NothingSecretReachesTheConsoleOrTheReports) {
  ControllerRig rig;
  rig.seedSession();
  rig.start();
  rig.dom.send({{"type", "click"}, {"id", "signin-email-btn"}});
  // Differs from the account's password, so the sign-in fails and a failure report is written,
  // which is where a password could slip in.
  submit(rig, ControllerRig::kEmail, "hunter2-not-the-password");
  rig.settle();
  const auto reports = rig.reports("sign_in_email_failed");
  ASSERT_EQ(reports.size(), 1U);
  // The address is meant to be in the report; only the password must stay out.
  EXPECT_EQ(reports[0]["event_data"]["email"], ControllerRig::kEmail);
  // Wider than the rig's own check at the end of a test: it looks at every API request, not just
  // the error log, and for a fragment, so a password cut short is found too.
  for (const auto& request : rig.api.requests()) {
    EXPECT_EQ(request.body.find("hunter2"), std::string::npos);
  }
  EXPECT_EQ(rig.consoleText.str().find("hunter2"), std::string::npos);
}

TEST(SignOut, SignsOutClearsThePlanAndRemindsToSignIn) {
  ControllerRig rig;
  rig.seedSession();
  rig.start();
  // Without a loaded plan first, the "-" expected below could simply mean that none ever arrived.
  ASSERT_EQ(rig.dom.text("subscription-plan"), "Pro");
  rig.dom.send({{"type", "click"}, {"id", "signout-btn"}});
  rig.settle();
  EXPECT_EQ(rig.dom.text("auth-chip"), "Signed Out");
  EXPECT_TRUE(rig.dom.hidden("signed-in-as"));
  EXPECT_TRUE(rig.dom.visible("signin-reminder-overlay"));
  EXPECT_EQ(rig.dom.text("subscription-plan"), "-");
  // The store must forget the plan too; otherwise a later render could bring it back to the page.
  EXPECT_EQ(rig.state().subscription, nullptr);
}

// The signed-in state has to follow the outcome of the sign-out request, not the click: with the
// connection dropped, the user is still signed in.
TEST(SignOut, FailureIsReportedAndTheUserStaysSignedIn) {
  ControllerRig rig;
  rig.seedSession();
  rig.start();
  rig.auth.script("/auth/v1/logout", failureOf(FakeAuthFailure::Kind::DropConnection), 5);
  rig.dom.send({{"type", "click"}, {"id", "signout-btn"}});
  rig.settle();
  EXPECT_TRUE(rig.state().isAuthenticated);
  EXPECT_EQ(rig.reports("sign_out_failed").size(), 1U);
}

// The code in the URL of the authorize page the program opened last.
std::string codeForLastOpened(ControllerRig& rig) {
  // The caller must have opened a page already, since back() on an empty list is undefined.
  const std::string& url = rig.opener.opened.back();
  // 15 is the length of "code_challenge=", so this is where the challenge itself begins.
  const auto at = url.find("code_challenge=") + 15;
  // The code is minted for this challenge, so only the sign-in holding the matching verifier can
  // redeem it. If the challenge is the last parameter, find() gives npos and substr() takes the
  // rest of the address.
  return rig.auth.mintCode(ControllerRig::kEmail, url.substr(at, url.find('&', at) - at));
}

// Starts a browser sign-in through the page and gives the code the browser
// would bring back.
std::string googleSignIn(ControllerRig& rig) {
  // The click alone is not enough: the redirect address comes from the host before the browser can
  // open, so the loop must run.
  rig.dom.send({{"type", "click"}, {"id", "signin-btn"}});
  rig.settle();
  // These are totals since the rig was made, so this helper can be used once per rig.
  EXPECT_EQ(rig.host.count("get_oauth_redirect_url"), 1);
  EXPECT_EQ(rig.opener.opened.size(), 1U);
  EXPECT_NE(rig.opener.opened.back().find("redirect_to=http%3A%2F%2F127.0.0.1%3A38965%2Fauth%2Fcallback"),
            std::string::npos);
  return codeForLastOpened(rig);
}

// Already has a query, so tests add the code with "&code=", not "?code=". Its port and path are
// those of the redirect_to checked in googleSignIn.
const std::string kCallback =
    "http://127.0.0.1:38965/auth/callback?platform=desktop&return_to=glimmerbox%3A%2F%2Fauth%2Fcallback";

// The order matters: the forged callback comes while a real sign-in is pending and must not use it
// up, since the genuine code is redeemed afterwards.
TEST(GoogleSignIn, TheLoopbackCallbackSignsInAndAForgedOneDoesNot) {
  ControllerRig rig;
  rig.start();
  const std::string code = googleSignIn(rig);

  // A forged callback carrying tokens and no code signs nobody in.
  rig.host.emitOauthCallback(kCallback + "#access_token=forged&refresh_token=forged");
  rig.settle();
  EXPECT_FALSE(rig.state().isAuthenticated);

  // Uses the code taken before the forged callback, so success also shows that the verifier of the
  // pending sign-in is still there.
  rig.host.emitOauthCallback(kCallback + "&code=" + code);
  rig.settle();
  EXPECT_TRUE(rig.state().isAuthenticated);
  EXPECT_EQ(rig.dom.text("signed-in-as"), "Signed in as Ada Lovelace");
  EXPECT_EQ(rig.dom.text("subscription-plan"), "Pro");
  EXPECT_TRUE(rig.dom.hidden("signin-reminder-overlay"));

  // The page the listener served reports the same address again: it cannot sign
  // in twice, is reported without its query, and the user stays signed in.
  rig.host.emitOauthCallback(kCallback + "&code=" + code);
  rig.settle();
  EXPECT_TRUE(rig.state().isAuthenticated);
  const auto failures = rig.reports("auth_callback_failed");
  // One report for the whole test, and its address shows it belongs to a callback and not to some
  // other failure.
  ASSERT_EQ(failures.size(), 1U);
  EXPECT_EQ(failures[0]["event_data"]["callbackUrl"], "http://127.0.0.1:38965/auth/callback");
  // This is the text "null"; a JSON null would not compare equal to it.
  EXPECT_EQ(failures[0]["event_data"]["error_message"], "null");
  EXPECT_TRUE(rig.dom.hidden("signin-reminder-overlay"));
}

TEST(GoogleSignIn, ADeepLinkCompletesTheSignIn) {
  ControllerRig rig;
  rig.start();
  const std::string code = googleSignIn(rig);
  // The link carries the same kind of code as the loopback callback, so either way back can finish
  // a sign-in begun with the loopback address.
  rig.deepLinks.deliver(std::vector<std::string>{"glimmerbox://auth/callback?code=" + code});
  rig.settle();
  EXPECT_TRUE(rig.state().isAuthenticated);
  EXPECT_EQ(rig.dom.text("subscription-plan"), "Pro");
}

TEST(GoogleSignIn, TheLinkTheProgramWasStartedWithCompletesTheSignIn) {
  ControllerRig rig;
  // An earlier run sent the user to the browser; this run is started with the link back.
  runTask(rig.loop, rig.services.session().beginOAuthSignInWithRedirect("glimmerbox://auth/callback"));
  // One rig plays both runs. The link has to be set before start(), because the startup sequence
  // is what picks it up.
  rig.deepLinks.setStartUrls(
      std::vector<std::string>{"glimmerbox://auth/callback?code=" + codeForLastOpened(rig)});
  rig.start();
  EXPECT_TRUE(rig.state().isAuthenticated);
  EXPECT_EQ(rig.dom.text("signed-in-as"), "Signed in as Ada Lovelace");
  // No session was stored, yet the reminder must stay away, because the link signs the user in
  // during startup.
  EXPECT_TRUE(rig.dom.hidden("signin-reminder-overlay"));
}

TEST(GoogleSignIn, FailureToStartIsReported) {
  ControllerRig rig;
  rig.seedSession();
  rig.start();
  // The host's text must reach the report unchanged, so it is worded to be recognised.
  rig.host.fail("get_oauth_redirect_url", "oauth listener lock poisoned");
  rig.dom.send({{"type", "click"}, {"id", "signin-btn"}});
  rig.settle();
  const auto reports = rig.reports("sign_in_google_failed");
  ASSERT_EQ(reports.size(), 1U);
  EXPECT_EQ(reports[0]["event_data"]["provider"], "google");
  EXPECT_EQ(reports[0]["event_data"]["error_message"], "oauth listener lock poisoned");
  // Without a redirect address there is no authorize page to build, so the browser must not open.
  EXPECT_TRUE(rig.opener.opened.empty());
}

// The sign-in port is taken: nothing is opened, the sign-in area says why (the
// host's text), and the next try starts afresh.
TEST(GoogleSignIn, ABusyPortOpensNothingAndSaysWhyUnderTheButtons) {
  const std::string busy =
      "Google sign-in needs port 38965 on this computer, but python3 (process 4242) is using it. Close that "
      "program and try again.";
  ControllerRig rig;
  rig.start();
  EXPECT_TRUE(rig.dom.hidden("signin-error"));
  // Lasts until heal(), so both buttons below meet the same refusal.
  rig.host.fail("get_oauth_redirect_url", busy);
  // The sign-in area's button and the reminder's must behave alike; the button's id is added to
  // each check to tell which round failed.
  for (const char* button : {"signin-btn", "signin-reminder-signin"}) {
    rig.dom.send({{"type", "click"}, {"id", button}});
    rig.settle();
    EXPECT_TRUE(rig.opener.opened.empty()) << button;
    EXPECT_TRUE(rig.dom.visible("signin-error")) << button;
    EXPECT_EQ(rig.dom.text("signin-error"), busy) << button;
  }
  // (Reported as every failure to start is; see FailureToStartIsReported.)

  // The port is free again: the browser opens and the old error goes.
  rig.host.heal("get_oauth_redirect_url");
  // The click must both open the browser and clear the message, so the failed tries may leave
  // nothing behind that blocks a new one.
  rig.dom.send({{"type", "click"}, {"id", "signin-btn"}});
  rig.settle();
  EXPECT_EQ(rig.opener.opened.size(), 1U);
  EXPECT_TRUE(rig.dom.hidden("signin-error"));
}

TEST(GoogleSignIn, ABrowserThatCannotBeOpenedIsShownUnderTheButtons) {
  ControllerRig rig;
  rig.start();
  // Fails one step later than a busy port: the redirect address was given, but the opener refuses.
  // The opener's text gets a prefix here, while the host's own text is shown as it is.
  rig.opener.failWith = "no program opens web addresses";
  rig.dom.send({{"type", "click"}, {"id", "signin-btn"}});
  rig.settle();
  EXPECT_TRUE(rig.dom.visible("signin-error"));
  EXPECT_EQ(rig.dom.text("signin-error"), "Google sign-in could not start: no program opens web addresses");
}

TEST(AuthState, ALabelThatArrivesAfterASignOutDoesNotSignBackIn) {
  ControllerRig rig;
  rig.seedSession();
  rig.start();
  // The user lookup of the next sign-in notification is held up...
  rig.auth.script("/auth/v1/user", failureOf(FakeAuthFailure::Kind::Hold));
  // Startup with a stored session may already have looked the user up, so the test waits for one
  // more than this count, not for a fixed number.
  const int before = rig.auth.countRequests("/auth/v1/user");
  rig.controller->authChanges().onAuthStateChanged(true);
  // settle() would not do here, as it waits for the held answer. The lookup must be known to be
  // under way before the sign-out, or the two would not overlap.
  ASSERT_TRUE(rig.runUntil([&] { return rig.auth.countRequests("/auth/v1/user") == before + 1; }));
  // ...a sign-out is announced meanwhile, and then the label arrives.
  rig.controller->authChanges().onAuthStateChanged(false);
  // The answer to the old lookup now arrives after the sign-out and must be dropped.
  rig.auth.releaseHeld();
  rig.settle();
  EXPECT_FALSE(rig.state().isAuthenticated);
  // An empty label shows that the late answer was not even stored, beyond not being displayed.
  EXPECT_EQ(rig.state().signedInUserLabel, "");
  EXPECT_EQ(rig.dom.text("auth-chip"), "Signed Out");
}

}  // namespace
}  // namespace gbx::test
