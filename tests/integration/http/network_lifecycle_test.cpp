// Stalled transfers, an idle network thread woken by new work, and shutting it down.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

#include "integration/http/loopback_server.hpp"
#include "integration/http/send_and_wait.hpp"
#include "platform/http/curl_http_client.hpp"

namespace gbx::platform {
namespace {

// A route that holds each request until released (or 10 s pass), and tells when
// one has arrived.
class HangingRoute {
 public:
  explicit HangingRoute(test::LoopbackServer& server) {
    server.server().Get("/api/hang", [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock lock(m_);
      ++arrived_;
      cv_.notify_all();
      cv_.wait_for(lock, std::chrono::seconds(10), [this] { return released_; });
      res.set_content("late", "text/plain");
    });
  }
  ~HangingRoute() { release(); }
  HangingRoute(const HangingRoute&) = delete;
  HangingRoute& operator=(const HangingRoute&) = delete;

  bool waitForArrival() {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, std::chrono::seconds(10), [this] { return arrived_ > 0; });
  }
  void release() {
    std::lock_guard lock(m_);
    released_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  int arrived_ = 0;
  bool released_ = false;
};

TEST(NetworkLifecycle, StalledTransferIsAbortedWithCurlsText) {
  core::VirtualLoop loop;
  CurlNetwork network(curl::TransferLimits{.stallTime = std::chrono::seconds(1)});
  test::LoopbackServer server;
  HangingRoute hang(server);
  server.start();
  CurlHttpClient http(network, loop, UrlScope({server.url("/api/*")}));
  auto result = test::sendAndWait(loop, http, test::makeRequest("GET", server.url("/api/hang")));
  hang.release();
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("too slow"), std::string::npos) << result.error();
}

TEST(NetworkLifecycle, ShutdownFailsRequestsInFlightAndAfterwards) {
  core::VirtualLoop loop;
  auto network = std::make_unique<CurlNetwork>();
  test::LoopbackServer server;
  HangingRoute hang(server);
  server.start();
  CurlHttpClient http(*network, loop, UrlScope({server.url("/api/*")}));

  std::optional<test::HttpResult> inFlight;
  core::spawn(test::sendInto(http, test::makeRequest("GET", server.url("/api/hang")), inFlight));
  ASSERT_TRUE(hang.waitForArrival());
  network.reset();  // joins the network thread while the transfer is still running
  ASSERT_TRUE(loop.runUntil([&] { return inFlight.has_value(); }));
  ASSERT_FALSE(*inFlight);
  EXPECT_EQ(inFlight->error(), CurlNetwork::kShutDownText);

  auto later = test::sendAndWait(loop, http, test::makeRequest("GET", server.url("/api/hang")));
  ASSERT_FALSE(later);
  EXPECT_EQ(later.error(), CurlNetwork::kShutDownText);
  hang.release();
}

// With nothing to do the network thread sleeps with no time limit: each
// submission must wake it, and so must the shutdown.
TEST(NetworkLifecycle, RequestsSubmittedToAnIdleThreadRunAndAnIdleThreadShutsDown) {
  core::VirtualLoop loop;
  auto network = std::make_unique<CurlNetwork>();
  test::LoopbackServer server;
  std::atomic<int> served = 0;
  server.server().Get("/api/ping", [&served](const httplib::Request&, httplib::Response& res) {
    res.set_content("pong " + std::to_string(++served), "text/plain");
  });
  server.start();
  CurlHttpClient http(*network, loop, UrlScope({server.url("/api/*")}));
  // Each request starts after the previous one has finished, when the thread is idle again.
  for (int i = 1; i <= 3; ++i) {
    auto result = test::sendAndWait(loop, http, test::makeRequest("GET", server.url("/api/ping")));
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->body, "pong " + std::to_string(i));
  }
  network.reset();  // joins the idle thread
  auto later = test::sendAndWait(loop, http, test::makeRequest("GET", server.url("/api/ping")));
  ASSERT_FALSE(later);
  EXPECT_EQ(later.error(), CurlNetwork::kShutDownText);
  EXPECT_EQ(served, 3);
}

}  // namespace
}  // namespace gbx::platform
