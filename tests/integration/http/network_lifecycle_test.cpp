// Stalled transfers and shutting the network thread down.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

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

}  // namespace
}  // namespace gbx::platform
