// Forged sign-in callbacks through the real loopback listener, as a web page in
// the browser (or any local program) can send them: a sign-in code of the
// attacker's own account, tokens planted in the address, with and without a
// sign-in of the user under way. Nothing signs the program in without the PKCE
// verifier of a sign-in it started itself, a forgery does not cancel the user's
// sign-in, and no secret ends up in the console or the error log.
#include <gtest/gtest.h>

#include "core/url_coding.hpp"
#include "integration/controller/controller_rig.hpp"
#include "integration/oauth_listener/loopback_client.hpp"
#include "integration/security/listener_under_test.hpp"

namespace gbx::test {
namespace {

using namespace std::chrono_literals;
using host::test::exchange;
using host::test::kExpectedResponse;

constexpr const char* kMallory = "mallory@example.com";

// The rig with the real listener in front of it: what the listener announces
// reaches the controller as the host's oauth-callback-url event does.
struct ForgeryRig {
  ForgeryRig() {
    rig.auth.addUser({kMallory, "mallory's password", Json{{"full_name", "Mallory"}}, ""});
    rig.start();
  }

  // A browser on another site calling fetch() on the listener.
  void fetchFromAPage(const std::string& target) {
    const std::string request = "GET " + target +
                                " HTTP/1.1\r\nHost: 127.0.0.1:38965\r\nOrigin: https://attacker.example\r\n"
                                "Sec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: no-cors\r\n\r\n";
    EXPECT_EQ(exchange(listener.port(), request), kExpectedResponse);
    rig.settle();
  }

  // The authorize page the program opened last, with a code for the user.
  std::string codeForTheUsersSignIn() {
    const std::string& url = rig.opener.opened.back();
    const auto at = url.find("code_challenge=") + 15;
    return rig.auth.mintCode(ControllerRig::kEmail, url.substr(at, url.find('&', at) - at));
  }

  ControllerRig rig;
  ListenerUnderTest listener{host::ListenerOptions{}, [this](const std::string& url) {
                               rig.loop.post([this, url] { rig.host.emitOauthCallback(url); });
                             }};
};

// A code for Mallory's account, from a flow Mallory started with her own verifier.
std::string mallorysCode(ControllerRig& rig) {
  return rig.auth.mintCode(kMallory, "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

void expectNoLeaks(const ControllerRig& rig, const std::set<std::string>& extra = {}) {
  auto secrets = rig.secretsSeen();
  secrets.insert(extra.begin(), extra.end());
  EXPECT_EQ(rig.leaks(secrets), std::vector<std::string>{});
}

TEST(CallbackForgery, AnAttackersCodeSignsNothingInWhenNoSignInIsUnderWay) {
  ForgeryRig f;
  const std::string code = mallorysCode(f.rig);
  f.fetchFromAPage("/auth/callback?code=" + code);
  EXPECT_FALSE(f.rig.state().isAuthenticated);
  EXPECT_EQ(f.rig.auth.countRequests("/auth/v1/token?grant_type=pkce"), 0) << "never even exchanged";
  EXPECT_TRUE(
      f.rig.consoleHas("[glimmerbox] a sign-in callback arrived while no browser sign-in was under way"));
  EXPECT_TRUE(f.rig.credentials.values.empty());
  expectNoLeaks(f.rig, {code});
}

TEST(CallbackForgery, TokensPlantedInTheAddressAreRefused) {
  ForgeryRig f;
  const Json session = f.rig.auth.issueSession(kMallory);
  const std::string access = session["access_token"];
  const std::string refresh = session["refresh_token"];
  const std::string planted = "http://127.0.0.1:38965/auth/callback#access_token=" + access +
                              "&refresh_token=" + refresh + "&token_type=bearer&expires_in=3600";
  f.fetchFromAPage("/__capture?u=" + core::encodeUriComponent(planted));
  // Also in the query, where no redirect would put them.
  f.fetchFromAPage("/auth/callback?access_token=" + access + "&refresh_token=" + refresh);
  EXPECT_FALSE(f.rig.state().isAuthenticated);
  EXPECT_TRUE(f.rig.credentials.values.empty());
  EXPECT_EQ(f.listener.urls().size(), 2U);
  expectNoLeaks(f.rig, {access, refresh});
}

TEST(CallbackForgery, AForgedCodeDuringTheUsersSignInFailsAndTheUsersOwnCompletes) {
  ForgeryRig f;
  f.rig.dom.send({{"type", "click"}, {"id", "signin-btn"}});
  f.rig.settle();
  ASSERT_EQ(f.rig.opener.opened.size(), 1U);

  // The page strikes while the user is at the authorize page.
  const std::string forged = mallorysCode(f.rig);
  f.fetchFromAPage("/auth/callback?code=" + forged);
  EXPECT_FALSE(f.rig.state().isAuthenticated);
  EXPECT_EQ(f.rig.auth.countRequests("/auth/v1/token?grant_type=pkce"), 1)
      << "tried with the user's verifier";

  // The user's browser comes back: signed in, as the user.
  const std::string code = f.codeForTheUsersSignIn();
  f.fetchFromAPage("/auth/callback?platform=desktop&code=" + code);
  ASSERT_TRUE(f.rig.state().isAuthenticated);
  EXPECT_EQ(f.rig.dom.text("signed-in-as"), "Signed in as Ada Lovelace");

  // Later forgeries change nothing: the sign-in is over, its verifier gone.
  f.fetchFromAPage("/auth/callback?code=" + mallorysCode(f.rig));
  EXPECT_EQ(f.rig.dom.text("signed-in-as"), "Signed in as Ada Lovelace");
  EXPECT_EQ(f.rig.auth.countRequests("/auth/v1/token?grant_type=pkce"), 2);
  expectNoLeaks(f.rig, {forged, code});
}

}  // namespace
}  // namespace gbx::test
