// Google sign-in end to end: the button opens the dev service's sign-in page in
// the desktop's browser (a stand-in that picks the demo account), the browser
// is sent back to the program's loopback listener with a code, and the page
// shows the user signed in. Callbacks forged meanwhile, carrying real tokens
// but no code, sign nobody in.
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/build_config.hpp"
#include "core/url_coding.hpp"
#include "e2e/scenarios/scenario_test.hpp"
#include "e2e/scenarios/stand_in_browser.hpp"

namespace gbx::test {
namespace {

using GoogleSignInTest = ScenarioTest;

// The program's loopback listener has this one port.
constexpr int kListenerPort = 38965;
constexpr const char* kListener = "http://127.0.0.1:38965";
constexpr const char* kRefusal =
    "[glimmerbox] a sign-in callback carried tokens instead of a code; it was refused";

// Whether the program could listen on the port now (as it binds: with SO_REUSEADDR).
bool listenerPortFree() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return false;
  }
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(kListenerPort);
  const bool free =
      bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 && listen(fd, 1) == 0;
  close(fd);
  return free;
}

std::size_t count(const std::string& text, std::string_view what) {
  std::size_t found = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) {
    ++found;
  }
  return found;
}

// Genuine tokens of the demo account, from the service's password grant.
Json demoTokens(const devservice::DevService& service) {
  httplib::Client auth("127.0.0.1", service.authPort());
  const Json credentials{{"email", service.demoAccount().email},
                         {"password", service.demoAccount().password}};
  const auto answer = auth.Post("/auth/v1/token?grant_type=password",
                                httplib::Headers{{"apikey", std::string(config::kSupabaseAnonKey)}},
                                credentials.dump(), "application/json");
  if (!answer || answer->status != 200) {
    throw std::runtime_error("the password grant failed");
  }
  return Json::parse(answer->body);
}

// Whether the program's secrets file (no Secret Service here) holds a session:
// its key ends in "-auth-token" (the sign-in under way keeps only its verifier).
bool holdsSession(const Json& secrets) {
  return secrets.is_object() && std::ranges::any_of(secrets.items(), [](const auto& item) {
           return std::string_view(item.key()).ends_with("-auth-token");
         });
}

// A request to the program's listener, as any local process could send it. The
// listener's thread starts as the browser is opened: it may take a moment to listen.
void callListener(const std::string& target) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    httplib::Client listener("127.0.0.1", kListenerPort);
    const auto answer = listener.Get(target);
    if (answer && answer->status == 200) {
      return;
    }
    if (answer || std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("the listener did not answer " + target);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

TEST_F(GoogleSignInTest, TheBrowserSignInCompletesThroughTheListenerAndForgedTokensDoNot) {
  if (!listenerPortFree()) {
    GTEST_SKIP() << "127.0.0.1:" << kListenerPort
                 << " is held by another program; the loopback sign-in listener needs that port";
  }
  StandInBrowser browser(desktop());
  start();
  dismissSignInReminder();

  click("signin-btn");
  // With the port taken nothing is opened, and the program says why.
  const auto portTaken = [&] {
    return programLog().find("oauth callback listener failed") != std::string::npos;
  };
  waitUntil([&] { return !browser.opened().empty() || portTaken(); }, "the browser to be opened");
  if (portTaken()) {
    GTEST_SKIP() << "another program took 127.0.0.1:" << kListenerPort << " as the test started";
  }
  const std::string opened = browser.opened().front();
  EXPECT_TRUE(opened.starts_with(service().authUrl() + "/auth/v1/authorize?provider=google&")) << opened;
  EXPECT_NE(
      opened.find("&redirect_to=" + core::encodeUriComponent(std::string(kListener) + "/auth/callback")),
      std::string::npos)
      << opened;
  EXPECT_NE(opened.find("&code_challenge="), std::string::npos) << opened;
  // The verifier of the sign-in under way, kept until the code comes back.
  const std::vector<std::string> verifiers = storedSecrets();
  EXPECT_EQ(verifiers.size(), 1U);

  // While that sign-in is under way, a local process hands the listener the
  // account's real tokens, in the query and (through the page's capture
  // request) in the fragment, without a code.
  const Json tokens = demoTokens(service());
  const std::string pairs = "access_token=" + tokens.at("access_token").get<std::string>() +
                            "&refresh_token=" + tokens.at("refresh_token").get<std::string>() +
                            "&expires_in=3600&token_type=bearer";
  callListener("/auth/callback?" + pairs);
  callListener("/__capture?u=" +
               core::encodeUriComponent(std::string(kListener) + "/auth/callback#" + pairs));
  waitUntil([&] { return count(programLog(), kRefusal) == 2; }, "both forged callbacks to be refused");
  EXPECT_EQ(textOf("auth-chip"), "Signed Out");
  EXPECT_FALSE(holdsSession(programFile("auth-session.json")));

  // The person picks the demo account in the browser.
  browser.letGoOn();
  waitForText("auth-chip", "Signed In");
  waitForText("signed-in-as", "Signed in as Demo User");
  waitUntil([&] { return !browser.landed().empty(); }, "the browser to land");
  const std::string landed = browser.landed().front();
  EXPECT_TRUE(landed.starts_with("200 " + std::string(kListener) + "/auth/callback ")) << landed;
  EXPECT_NE(landed.find("Glimmerbox sign-in complete."), std::string::npos) << landed;
  EXPECT_EQ(browser.opened().size(), 1U);
  EXPECT_TRUE(holdsSession(programFile("auth-session.json")));

  showSettings();
  waitForText("subscription-plan", "Dev Pro");
  // Neither the planted tokens nor the program's own were written out.
  std::vector<std::string> secrets = storedSecrets();
  secrets.insert(secrets.end(), verifiers.begin(), verifiers.end());
  secrets.push_back(tokens.at("access_token").get<std::string>());
  secrets.push_back(tokens.at("refresh_token").get<std::string>());
  expectNotWrittenOut(secrets);
}

}  // namespace
}  // namespace gbx::test
