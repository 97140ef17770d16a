/*
 * Runs the sign-in URL command through a real Bridge and real loopback sockets, and checks the URL
 * it returns, the listener it starts and the error texts it gives. The fixture registers the
 * command with listener options whose callbacks record bound ports and error lines in a shared
 * ListenerReports. Tests first invoke the command, then wait on those reports to learn the port,
 * and only then connect as a browser would. Events emitted from the listener reach the test once
 * the virtual loop is run.
 */
#include "host/oauth/oauth_commands.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>

#include "core/virtual_loop.hpp"
#include "loopback_client.hpp"

namespace gbx::host::test {
namespace {

using namespace std::chrono_literals;

const Json kRedirectUrl =
    "http://127.0.0.1:38965/auth/callback?platform=desktop&return_to=glimmerbox%3A%2F%2Fauth%2Fcallback";

// What the listener threads started by the command report, shared by handle
// because those threads are detached and may outlive the test.
struct ListenerReports {
  // Guards both vectors, which listener callbacks fill while the test thread waits or reads.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::uint16_t> boundPorts;
  std::vector<std::string> errorLines;

  template <typename Pred>
  bool waitUntil(Pred pred) {
    std::unique_lock lock(mutex);
    // The predicate runs with the mutex held, so it must not lock it again. The result is false if
    // it still does not hold after 10 s, which makes a listener that never starts a failed
    // assertion and not a hang.
    return changed.wait_for(lock, 10s, [&] { return pred(*this); });
  }
};

class OAuthCommands : public ::testing::Test {
 protected:
  // Listener options that report to the test; the test's stop source ends the
  // listener when the test is over.
  ListenerOptions observedListener(std::uint16_t port) {
    ListenerOptions options;
    options.port = port;
    options.stop = stop_.get_token();
    // The lambda copies the shared_ptr and not the fixture's this, so a detached thread that
    // reports late still writes to live memory.
    options.onListening = [reports = reports_](std::uint16_t bound) {
      {
        std::lock_guard lock(reports->mutex);
        reports->boundPorts.push_back(bound);
      }
      reports->changed.notify_all();
    };
    options.reportError = [reports = reports_](const std::string& line) {
      {
        std::lock_guard lock(reports->mutex);
        reports->errorLines.push_back(line);
      }
      reports->changed.notify_all();
    };
    return options;
  }
  // Each test has its own fixture and stop source, so this ends just the listener that this test
  // started.
  void TearDown() override { stop_.request_stop(); }

  CommandResult redirectUrl() { return bridge_.invoke("get_oauth_redirect_url", Json::object()); }
  // The result of with() is unwrapped by value(), so this helper is for tests whose lock is not
  // poisoned.
  [[nodiscard]] bool flag() const {
    return state_.oauth_listener_started->with([](bool& v) { return v; }).value();
  }

  // bridge_ is constructed from loop_, so loop_ has to be declared first; members are built in
  // declaration order and destroyed in reverse.
  core::VirtualLoop loop_;
  Bridge bridge_{loop_};
  SharedState state_;
  std::stop_source stop_;
  std::shared_ptr<ListenerReports> reports_ = std::make_shared<ListenerReports>();
};

TEST_F(OAuthCommands, GivesTheRedirectUrlAndStartsOneListenerThatEmitsThroughTheBridge) {
  // Port 0 lets the kernel choose a free port, so the test does not depend on 38965 being unused.
  // The returned URL and the emitted one name 38965 all the same.
  register_oauth_commands(bridge_, state_, OAuthCommandOptions{{}, observedListener(0)});
  std::vector<Json> payloads;
  bridge_.listen("oauth-callback-url", [&](const Json& payload) { payloads.push_back(payload); });
  EXPECT_FALSE(flag());

  ASSERT_EQ(redirectUrl(), kRedirectUrl);
  EXPECT_TRUE(flag());
  ASSERT_TRUE(reports_->waitUntil([](ListenerReports& r) { return !r.boundPorts.empty(); }));
  // The second call must give the same URL without another listener; the single entry in
  // boundPorts at the end checks that.
  ASSERT_EQ(redirectUrl(), kRedirectUrl);

  const std::uint16_t port = reports_->boundPorts.at(0);
  EXPECT_EQ(exchange(port, "GET /auth/callback?code=abc HTTP/1.1\r\n\r\n"), kExpectedResponse);
  const Json expected{{"url", "http://127.0.0.1:38965/auth/callback?code=abc"}};
  // The payload arrives only as the loop runs, so the loop is driven until the handler has been
  // called. Comparing the whole vector then also rules out a duplicate event.
  EXPECT_TRUE(loop_.runUntil([&] { return !payloads.empty(); }));
  EXPECT_EQ(payloads, std::vector<Json>{expected});

  std::lock_guard lock(reports_->mutex);
  EXPECT_EQ(reports_->boundPorts.size(), 1U);
  EXPECT_TRUE(reports_->errorLines.empty());
}

// The kernel shortens this name to 15 characters, so the expected text is built from what /proc
// reports and not from the executable's file name.
std::string ownCommandName() {
  std::ifstream in("/proc/self/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

// No URL is handed out while nothing listens behind it: the command fails with
// a text for the user naming the port and its holder, and tries again next time.
TEST_F(OAuthCommands, ABusyPortFailsTheCommandNamingItsHolderUntilThePortIsFree) {
  // A port this test holds stands for 38965 held by another program: the real port
  // may be in use on the machine running the test, and must not matter to it.
  auto taken = std::make_unique<PortHolder>(0);
  // Copied now because the holder is destroyed later, while the number is still needed to check
  // where the listener binds.
  const std::uint16_t port = taken->port();
  register_oauth_commands(bridge_, state_, OAuthCommandOptions{{}, observedListener(port)});
  const std::string expected =
      "Google sign-in needs port " + std::to_string(port) + " on this computer, but " + ownCommandName() +
      " (process " + std::to_string(::getpid()) + ") is using it. Close that program and try again.";
  // Two refusals show that a failure leaves the flag false and that the next call tries to bind
  // again: the two error lines checked below are one per attempt.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto refused = redirectUrl();
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), expected);
    EXPECT_FALSE(flag());
  }
  {
    std::lock_guard lock(reports_->mutex);
    EXPECT_EQ(reports_->errorLines,
              std::vector<std::string>(2, "oauth callback listener failed: Address already in use\n"));
    EXPECT_TRUE(reports_->boundPorts.empty());
  }

  // Destroying the holder closes its socket, so the same command, without being registered again,
  // can now bind the port.
  taken.reset();
  ASSERT_EQ(redirectUrl(), kRedirectUrl);
  EXPECT_TRUE(flag());
  ASSERT_TRUE(reports_->waitUntil([](ListenerReports& r) { return !r.boundPorts.empty(); }));
  EXPECT_EQ(reports_->boundPorts.at(0), port);
}

TEST_F(OAuthCommands, ABindFailureIsWrittenToStandardErrorByDefault) {
  const PortHolder taken(0);
  // reportError is left unset here, unlike in observedListener, so the default reporting is what
  // gets captured.
  ListenerOptions options;
  options.port = taken.port();
  core::Guarded<bool> started("oauth listener", false);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(get_oauth_redirect_url(
                   started, [](std::string_view, Json) {}, options)
                   .has_value());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "oauth callback listener failed: Address already in use\n");
}

TEST(BusyPortText, NamesTheHolderWhenKnownAndAnotherProgramOtherwise) {
  EXPECT_EQ(busy_port_text(38965, PortOwner{4242, "python3"}),
            "Google sign-in needs port 38965 on this computer, but python3 (process 4242) is using it. Close "
            "that program and try again.");
  EXPECT_EQ(busy_port_text(38965, std::nullopt),
            "Google sign-in needs port 38965 on this computer, but another program is using it. Close that "
            "program and try again.");
}

TEST_F(OAuthCommands, APoisonedFlagFailsTheCommand) {
  register_oauth_commands(bridge_, state_, OAuthCommandOptions{{}, observedListener(0)});
  // An exception leaving the callback poisons the guarded flag. The command that follows must turn
  // that state into an error result for the caller and not throw.
  EXPECT_THROW((void)state_.oauth_listener_started->with([](bool&) -> int { throw std::runtime_error("x"); }),
               std::runtime_error);
  auto result = redirectUrl();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "oauth listener lock poisoned");
}

}  // namespace
}  // namespace gbx::host::test
