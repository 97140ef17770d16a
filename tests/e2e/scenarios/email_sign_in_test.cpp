// Signing in with email and password through the page's dialog, against the
// dev service: its refusal in the dialog, then the user on the chip, the plan
// in Settings, and the session kept for the next start.
#include <sys/stat.h>

#include "e2e/scenarios/scenario_test.hpp"

namespace gbx::test {
namespace {

using EmailSignInTest = ScenarioTest;

TEST_F(EmailSignInTest, AWrongPasswordShowsTheServicesMessageAndTheRightOneSignsIn) {
  start();
  dismissSignInReminder();
  EXPECT_EQ(textOf("auth-chip"), "Signed Out");
  const auto& demo = service().demoAccount();

  submitEmailSignIn(demo.email, demo.password + "x");
  waitUntilShown("email-signin-error");
  EXPECT_EQ(textOf("email-signin-error"), "Invalid login credentials");
  EXPECT_TRUE(shown("email-signin-overlay"));
  EXPECT_EQ(textOf("auth-chip"), "Signed Out");
  waitUntil(
      [&] {
        return page().execute("return document.getElementById('email-signin-submit').disabled;") == false;
      },
      "the dialog's Sign in button to be enabled again");

  // This time with Enter in the password field.
  submitEmailSignIn(demo.email, demo.password, true);
  waitUntilHidden("email-signin-overlay");
  waitForText("auth-chip", "Signed In");
  waitForText("signed-in-as", "Signed in as Demo User");
  EXPECT_TRUE(shown("signed-in-as"));
  EXPECT_FALSE(shown("signin-btn"));
  EXPECT_FALSE(shown("signin-email-btn"));
  // The typed password does not stay in the page.
  EXPECT_EQ(page().execute("return document.getElementById('password-signin-input').value;"), "");

  showSettings();
  waitForText("subscription-plan", "Dev Pro");
  EXPECT_EQ(textOf("subscription-status-badge"), "Active");
  EXPECT_EQ(textOf("subscription-summary"), "Active · " + demo.email);
  EXPECT_EQ(textOf("subscription-usage"), "0/100 used");
  EXPECT_EQ(textOf("subscription-api-access"), "Enabled");
  EXPECT_TRUE(shown("signout-btn"));

  // No Secret Service on this desktop: the session is kept in a file only the user may read.
  struct stat info {};
  ASSERT_EQ(stat((programDataFolder() / "auth-session.json").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600);

  // The next start resumes the session.
  restart();
  waitForText("auth-chip", "Signed In");
  waitForText("signed-in-as", "Signed in as Demo User");
  EXPECT_FALSE(shown("signin-reminder-overlay"));
}

}  // namespace
}  // namespace gbx::test
