// The stand-in browser sign-in: the program opens the authorize URL, a person
// picks an account on the form, the service redirects to the program's loopback
// address with a code, and the program exchanges it with its PKCE verifier.
#include <gtest/gtest.h>

#include "core/url_coding.hpp"
#include "integration/dev_service/dev_service_rig.hpp"

namespace gbx::test {
namespace {

const std::string kLoopbackRedirect =
    "http://127.0.0.1:38965/auth/callback?platform=desktop&return_to=glimmerbox%3A%2F%2Fauth%2Fcallback";

// The fields of the form on the authorize page, read back from its markup.
std::map<std::string, std::string> hiddenFieldsOf(const std::string& page) {
  std::map<std::string, std::string> fields;
  const std::string marker = "<input type=\"hidden\" name=\"";
  for (auto at = page.find(marker); at != std::string::npos; at = page.find(marker, at + 1)) {
    const auto nameStart = at + marker.size();
    const auto nameEnd = page.find('"', nameStart);
    const auto valueStart = page.find("value=\"", nameEnd) + 7;
    const auto valueEnd = page.find('"', valueStart);
    std::string value = page.substr(valueStart, valueEnd - valueStart);
    for (const auto& [entity, text] : std::vector<std::pair<std::string, std::string>>{
             {"&amp;", "&"}, {"&quot;", "\""}, {"&lt;", "<"}, {"&gt;", ">"}, {"&#39;", "'"}}) {
      for (auto pos = value.find(entity); pos != std::string::npos; pos = value.find(entity, pos + 1)) {
        value.replace(pos, entity.size(), text);
      }
    }
    fields.emplace(page.substr(nameStart, nameEnd - nameStart), value);  // the first form's values
  }
  return fields;
}

std::string formBody(const std::map<std::string, std::string>& fields) {
  std::string body;
  for (const auto& [name, value] : fields) {
    body +=
        (body.empty() ? "" : "&") + core::encodeUriComponent(name) + "=" + core::encodeUriComponent(value);
  }
  return body;
}

struct BrowserSignIn : DevServiceRig {
  // Starts the program's sign-in and gives the path and query of the URL it opened.
  std::string begin() {
    runTask(loop, session().beginOAuthSignInWithRedirect(kLoopbackRedirect));
    const std::string& url = opener.opened.back();
    EXPECT_TRUE(url.starts_with(service->authUrl() + "/auth/v1/authorize?")) << url;
    return url.substr(service->authUrl().size());
  }
  // Acts as the person at the browser: opens the page and submits the form;
  // gives the answer to the submission.
  httplib::Result choose(const std::string& authorizePath, std::map<std::string, std::string> extra) {
    auto browser = authClient();
    const auto page = browser.Get(authorizePath);
    EXPECT_TRUE(page && page->status == 200);
    auto fields = hiddenFieldsOf(page ? page->body : "");
    for (auto& [name, value] : extra) {
      fields[name] = value;
    }
    return browser.Post("/auth/v1/authorize", formBody(fields), "application/x-www-form-urlencoded");
  }
};

TEST(DevServiceBrowserSignIn, TheDemoAccountRoundTripSignsTheProgramIn) {
  BrowserSignIn rig;
  const auto submitted = rig.choose(rig.begin(), {{"account", "demo"}});
  ASSERT_TRUE(submitted);
  EXPECT_EQ(submitted->status, 303);
  // redirect_to as the service read it from the authorize URL, with the code added.
  const std::string location = submitted->get_header_value("Location");
  ASSERT_TRUE(location.starts_with(
      "http://127.0.0.1:38965/auth/callback?platform=desktop&return_to=glimmerbox://auth/callback&code="))
      << location;

  // The loopback listener hands the program the URL it was sent to.
  EXPECT_TRUE(runTask(rig.loop, rig.session().handleAuthCallback(location)));
  EXPECT_EQ(runTask(rig.loop, rig.session().getCurrentUserInfo())->email, "demo@example.com");
  // The code was good for one exchange.
  auto client = rig.authClient();
  const std::string code = location.substr(location.find("&code=") + 6);
  const auto again = client.Post("/auth/v1/token?grant_type=pkce", rig.authHeaders(),
                                 Json{{"auth_code", code}, {"code_verifier", std::string(64, 'a')}}.dump(),
                                 "application/json");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 404);
}

TEST(DevServiceBrowserSignIn, ATypedEmailBecomesAnAccountWithoutAPassword) {
  BrowserSignIn rig;
  const auto submitted = rig.choose(rig.begin(), {{"account", "email"}, {"email", "  Ada@Example.com "}});
  ASSERT_TRUE(submitted);
  ASSERT_EQ(submitted->status, 303);
  EXPECT_TRUE(runTask(rig.loop, rig.session().handleAuthCallback(submitted->get_header_value("Location"))));
  const auto user = runTask(rig.loop, rig.session().getCurrentUserInfo());
  EXPECT_EQ(user->email, "ada@example.com");
  EXPECT_EQ(user->name, "ada");
  // Such an account has no password to sign in with.
  runTask(rig.loop, rig.session().signOut());
  EXPECT_EQ(failureText(rig.loop, rig.session().signInWithPassword("ada@example.com", "")),
            "Invalid login credentials");

  // Something that is no address shows the form again with the complaint.
  const auto refused = rig.choose(rig.begin(), {{"account", "email"}, {"email", "not an address"}});
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 400);
  EXPECT_NE(refused->body.find("That is not an email address"), std::string::npos);
}

TEST(DevServiceBrowserSignIn, ACodeWithAnotherVerifierIsRefusedAtTheExchange) {
  BrowserSignIn rig;
  const std::string path = rig.begin();
  // Another program's verifier replaces this one's: the challenge no longer matches.
  rig.credentials.values[rig.session().storageKey() + "-code-verifier"] = std::string(64, 'x');
  const auto submitted = rig.choose(path, {{"account", "demo"}});
  ASSERT_TRUE(submitted);
  EXPECT_FALSE(runTask(rig.loop, rig.session().handleAuthCallback(submitted->get_header_value("Location"))));
  EXPECT_FALSE(runTask(rig.loop, rig.session().isAuthenticated()));
}

TEST(DevServiceBrowserSignIn, TheFormRedirectsOnlyToTheProgramAndOnlyWithPkce) {
  BrowserSignIn rig;
  const std::string challenge = "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM";
  struct Case {
    std::string redirect;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {kLoopbackRedirect, true},
      {"http://localhost:38965/auth/callback", true},
      {"http://[::1]:38965/auth/callback", true},
      {"glimmerbox://auth/callback", true},
      {"https://evil.example/steal", false},
      {"http://127.0.0.1@evil.example/", false},
      {"http://127.0.0.1.evil.example/", false},
      {"http://127.0.0.1:38965\\@evil.example/", false},
      {"//evil.example/", false},
      {"javascript:alert(1)", false},
      {"http://127.0.0.1:99999/", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.redirect);
    const std::map<std::string, std::string> fields = {{"provider", "google"},
                                                       {"redirect_to", c.redirect},
                                                       {"code_challenge", challenge},
                                                       {"code_challenge_method", "s256"},
                                                       {"account", "demo"}};
    auto browser = rig.authClient();
    const auto page = browser.Get("/auth/v1/authorize?" + formBody(fields));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, c.allowed ? 200 : 400);
    const auto post =
        browser.Post("/auth/v1/authorize", formBody(fields), "application/x-www-form-urlencoded");
    ASSERT_TRUE(post);
    EXPECT_EQ(post->status, c.allowed ? 303 : 400);
    EXPECT_EQ(post->has_header("Location"), c.allowed);
  }
  // No challenge, or another provider: refused as well.
  auto browser = rig.authClient();
  for (const std::string& query : std::vector<std::string>{
           "provider=google&redirect_to=glimmerbox%3A%2F%2Fauth%2Fcallback",
           "provider=github&redirect_to=glimmerbox%3A%2F%2Fauth%2Fcallback&code_challenge=" + challenge +
               "&code_challenge_method=s256",
           "provider=google&redirect_to=glimmerbox%3A%2F%2Fauth%2Fcallback&code_challenge=short&code_"
           "challenge_"
           "method=s256"}) {
    SCOPED_TRACE(query);
    const auto page = browser.Get("/auth/v1/authorize?" + query);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 400);
  }
}

}  // namespace
}  // namespace gbx::test
