// No password, token, sign-in code or PKCE verifier in the console or the error
// log, through every flow that handles one, the failing ones above all. Every
// test on ControllerRig makes the same check when its rig ends; this file runs
// the flows that handle the most secrets and makes sure the check sees them.
#include <gtest/gtest.h>

#include "integration/controller/controller_rig.hpp"

namespace gbx::test {
namespace {

using namespace std::chrono_literals;

void submitPassword(ControllerRig& rig, const std::string& password) {
  rig.dom.send({{"type", "click"}, {"id", "signin-email-btn"}});
  rig.dom.send({{"type", "email-submit"}, {"email", ControllerRig::kEmail}, {"password", password}});
  rig.settle();
}

// Starts a Google sign-in and gives the code the browser would come back with.
std::string googleCode(ControllerRig& rig) {
  rig.dom.send({{"type", "click"}, {"id", "signin-btn"}});
  rig.settle();
  const std::string& url = rig.opener.opened.back();
  const auto at = url.find("code_challenge=") + 15;
  return rig.auth.mintCode(ControllerRig::kEmail, url.substr(at, url.find('&', at) - at));
}

const std::string kCallback =
    "http://127.0.0.1:38965/auth/callback?platform=desktop&return_to=glimmerbox%3A%2F%2Fauth%2Fcallback";

bool holdsField(const ControllerRig& rig, const std::string& path, const std::string& field,
                const std::set<std::string>& secrets) {
  for (const auto& request : rig.auth.requests()) {
    if (!request.target.starts_with(path)) {
      continue;
    }
    const Json body = Json::parse(request.body, nullptr, false);
    if (body.is_object() && body.contains(field) && secrets.contains(body[field].get<std::string>())) {
      return true;
    }
  }
  return false;
}

TEST(SecretLeaks, NoneInTheConsoleOrTheErrorLogThroughSignInsRefreshesFailuresAndSignOut) {
  ControllerRig rig;
  rig.start();
  // A wrong password, then the right one.
  submitPassword(rig, "wrong horse battery staple");
  ASSERT_FALSE(rig.state().isAuthenticated);
  submitPassword(rig, ControllerRig::kPassword);
  ASSERT_TRUE(rig.state().isAuthenticated);

  // An upload whose token the service refuses: refreshed, retried, then refused again.
  rig.api.scriptAnswer("/api/screenshots", {401, R"({"error":"invalid_token"})"});
  rig.api.scriptAnswer("/api/screenshots", {403, R"({"error":"forbidden"})"});
  rig.host.emitScreenshot(rig.putOnDesktop("Screenshot 1.png"));
  rig.settle(1s);
  ASSERT_FALSE(rig.reports("upload_failed").empty());

  // Signed out, then back in through the browser: one failed exchange of a
  // forged code (with the user's verifier), then the user's own.
  rig.dom.send({{"type", "click"}, {"id", "signout-btn"}});
  rig.settle();
  ASSERT_FALSE(rig.state().isAuthenticated);
  const std::string code = googleCode(rig);
  rig.host.emitOauthCallback(kCallback + "&code=forged-code-from-elsewhere");
  rig.settle();
  rig.host.emitOauthCallback(kCallback + "&code=" + code);
  rig.settle();
  ASSERT_TRUE(rig.state().isAuthenticated);

  // A refresh the service refuses, when the access token runs out.
  FakeAuthFailure refused;
  refused.status = 400;
  refused.body = Json{{"error", "invalid_grant"}, {"error_description", "Invalid Refresh Token"}};
  rig.auth.script("/auth/v1/token?grant_type=refresh_token", refused);
  rig.settle(2h);

  const auto secrets = rig.secretsSeen();
  // The check knows every kind of secret these flows handled.
  EXPECT_TRUE(secrets.contains(ControllerRig::kPassword));
  EXPECT_TRUE(secrets.contains("wrong horse battery staple"));
  EXPECT_TRUE(secrets.contains(code));
  EXPECT_TRUE(holdsField(rig, "/auth/v1/token?grant_type=pkce", "code_verifier", secrets));
  EXPECT_TRUE(holdsField(rig, "/auth/v1/token?grant_type=refresh_token", "refresh_token", secrets));
  // Failures were written and reported (those of a signed-out moment only to the
  // console: the error log takes records from a signed-in user), so both were
  // looked through.
  EXPECT_FALSE(rig.reports("upload_failed").empty());
  EXPECT_GE(rig.consoleLines().size(), 4U);
  EXPECT_EQ(rig.leaks(secrets), std::vector<std::string>{});
}

TEST(SecretLeaks, TheCheckFindsATokenWrittenOutWholeOrByItsSignature) {
  ControllerRig rig;
  rig.startSignedIn();
  const auto secrets = rig.secretsSeen();
  std::string token;
  for (const auto& secret : secrets) {
    if (std::count(secret.begin(), secret.end(), '.') == 2) {
      token = secret;
    }
  }
  ASSERT_FALSE(token.empty()) << "the access token is among the secrets";
  EXPECT_TRUE(rig.leaks(secrets).empty());
  rig.console.line("oops", OrderedJson{{"signature", token.substr(token.rfind('.') + 1)}});
  EXPECT_EQ(rig.leaks(secrets).size(), 1U);
  // Take it back, so that the rig's own check at its end passes.
  rig.consoleText.str("");
}

}  // namespace
}  // namespace gbx::test
