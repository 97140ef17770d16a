// Small things around the sign-in and the settings: the email dialog's filled-in
// address, the wait for the browser's sign-in, the notifications switch's reason,
// and why "Upload selected" is disabled.
#include <gtest/gtest.h>

#include "integration/controller/controller_rig.hpp"

namespace gbx::test {
// Named, not anonymous: the test files of a program are compiled together.
namespace small_controls_test {

// Focus alone would put typed text into the old address; the selection is what makes it replace
// the address.
TEST(EmailDialog, OpensWithTheFilledInAddressSelectedSoTypingReplacesIt) {
  ControllerRig rig;
  rig.start();
  rig.dom.send({{"type", "click"}, {"id", "signin-email-btn"}});
  EXPECT_EQ(rig.dom.selected(), "email-signin-input");
  EXPECT_EQ(rig.dom.focused(), "email-signin-input");
}

// The reminder shows once the session check says nobody is signed in.
void openReminderAndSignIn(ControllerRig& rig) {
  // Needs a started rig with nobody signed in. A failed ASSERT leaves only this helper, and the
  // calling test goes on.
  ASSERT_TRUE(rig.dom.visible("signin-reminder-overlay"));
  rig.dom.send({{"type", "click"}, {"id", "signin-reminder-signin"}});
  rig.settle();
}

// Follows the whole wait: the click swaps the reminder for the waiting overlay, a callback without
// an answer leaves it up, and the one with a code takes it down.
TEST(BrowserSignInWait, TheRemindersSignInWaitsForTheBrowserUntilTheCallbackSignsIn) {
  ControllerRig rig;
  rig.start();
  openReminderAndSignIn(rig);
  EXPECT_TRUE(rig.dom.hidden("signin-reminder-overlay"));
  EXPECT_TRUE(rig.dom.visible("browser-signin-overlay"));
  // Must stop the test here, because the code below reads the last opened address.
  ASSERT_EQ(rig.opener.opened.size(), 1U) << "the browser was sent to the sign-in page";

  // The loopback listener's first URL carries nothing yet: still waiting.
  const std::string callback =
      "http://127.0.0.1:38965/auth/callback?platform=desktop&return_to=glimmerbox%3A%2F%2Fauth%2Fcallback";
  rig.host.emitOauthCallback(callback);
  rig.settle();
  EXPECT_TRUE(rig.dom.visible("browser-signin-overlay"));

  const std::string& opened = rig.opener.opened.back();
  // Skips the 15 characters of "code_challenge=" to reach the challenge, which runs up to the next
  // '&'.
  const auto at = opened.find("code_challenge=") + 15;
  const std::string code =
      rig.auth.mintCode(ControllerRig::kEmail, opened.substr(at, opened.find('&', at) - at));
  // The same address as before plus a code, so the code alone makes the difference.
  rig.host.emitOauthCallback(callback + "&code=" + code);
  rig.settle();
  EXPECT_TRUE(rig.state().isAuthenticated);
  EXPECT_TRUE(rig.dom.hidden("browser-signin-overlay"));
}

// Each way out gets a rig of its own, so no overlay or pending sign-in carries over from the one
// before.
TEST(BrowserSignInWait, EndsWhenTheSignInFailsOrTheUserCancels) {
  {
    ControllerRig rig;
    rig.start();
    openReminderAndSignIn(rig);
    // A refusal is an answer too: without this, the overlay would wait for a code that never
    // comes.
    rig.host.emitOauthCallback("http://127.0.0.1:38965/auth/callback?error=access_denied");
    rig.settle();
    EXPECT_TRUE(rig.dom.hidden("browser-signin-overlay"));
    EXPECT_FALSE(rig.state().isAuthenticated);
  }
  {
    ControllerRig rig;
    // The browser is never opened in this case, so no callback could end the wait; the failure
    // itself has to.
    rig.host.fail("get_oauth_redirect_url", "The sign-in port is taken.");
    rig.start();
    openReminderAndSignIn(rig);
    EXPECT_TRUE(rig.dom.hidden("browser-signin-overlay"));
    EXPECT_EQ(rig.dom.text("signin-error"), "The sign-in port is taken.");
  }
  {
    ControllerRig rig;
    rig.start();
    openReminderAndSignIn(rig);
    // Checked without settle(): cancelling must close the overlay at once, not when something
    // answers.
    rig.dom.send({{"type", "click"}, {"id", "browser-signin-cancel"}});
    EXPECT_TRUE(rig.dom.hidden("browser-signin-overlay"));
  }
}

// Pins the rule on plain addresses: a code, an error or tokens count as an answer, in the query or
// after the '#', for the loopback address and the deep link alike. "xcode=abc" contains "code=abc"
// but is another parameter, so names must match whole. Tokens end the wait although they sign
// nobody in.
TEST(BrowserSignInWait, OnlyACallbackCarryingAnAnswerEndsTheWait) {
  const std::string base = "http://127.0.0.1:38965/auth/callback";
  for (const auto& [url, carries] : std::vector<std::pair<std::string, bool>>{
           {base, false},
           {base + "?platform=desktop&return_to=glimmerbox%3A%2F%2Fauth%2Fcallback", false},
           {base + "?platform=desktop&code=abc", true},
           {base + "?code=abc", true},
           {base + "?error=access_denied&error_description=no", true},
           {base + "?platform=desktop#access_token=t&refresh_token=r", true},
           {base + "?platform=desktop&xcode=abc", false},
           {"glimmerbox://auth/callback#error=server_error", true},
       }) {
    EXPECT_EQ(ui::carriesSignInAnswer(url), carries) << url;
  }
}

TEST(NotificationsSwitch, SaysWhyWhenNoNotificationServiceAnswers) {
  ControllerRig rig;
  rig.start();
  rig.dom.send({{"type", "click"}, {"id", "nav-settings-btn"}});
  EXPECT_TRUE(rig.dom.hidden("notifications-reason"));
  rig.notifier.requestAnswer = "denied";  // what the notifier answers with no service on the bus
  // The user's click has already turned the switch on, so after the refusal the controller must
  // turn it back off.
  rig.dom.userSetChecked("notifications-toggle", true);
  rig.settle();
  EXPECT_FALSE(rig.dom.checked("notifications-toggle"));
  EXPECT_TRUE(rig.dom.visible("notifications-reason"));
  EXPECT_EQ(rig.dom.text("notifications-reason"), "No notification service is running on this desktop.");

  // requestAnswer is still "denied", so the switch can stay on only because the permission query
  // now says yes. The old reason must go as well.
  rig.notifier.granted = true;  // a service came up
  rig.dom.userSetChecked("notifications-toggle", true);
  rig.settle();
  EXPECT_TRUE(rig.dom.checked("notifications-toggle"));
  EXPECT_TRUE(rig.dom.hidden("notifications-reason"));
}

TEST(UploadSelected, SaysWhyItIsDisabledWhileSignedOut) {
  ControllerRig rig;
  rig.start();
  EXPECT_TRUE(rig.dom.disabled("backlog-upload-btn"));
  // The reason is the button's tooltip, so a disabled button explains itself.
  EXPECT_EQ(rig.dom.attr("backlog-upload-btn", "title"), "Sign in to upload screenshots.");

  ControllerRig signedIn;
  signedIn.startSignedIn();
  // Signed in, the attribute must be gone altogether; an empty title would not equal nullopt.
  EXPECT_EQ(signedIn.dom.attr("backlog-upload-btn", "title"), std::nullopt);
}

}  // namespace small_controls_test
}  // namespace gbx::test
