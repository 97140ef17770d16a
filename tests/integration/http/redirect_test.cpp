// Redirects are followed only inside the client's scope, the way browsers rewrite
// the request, and credentials never follow a redirect to another origin.
#include <gtest/gtest.h>

#include <mutex>

#include "integration/http/loopback_server.hpp"
#include "integration/http/send_and_wait.hpp"
#include "platform/http/curl_http_client.hpp"

namespace gbx::platform {
namespace {

class RedirectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each handler records its request before answering.
    auto to = [this](const char* name, test::LoopbackServer& target, std::string path, int status) {
      // The redirect address is built when a request arrives, not here, because target has no port
      // until start() has run. The target is held by reference and must outlive the handler.
      return [this, name, &target, path, status](const httplib::Request& req, httplib::Response& res) {
        record(name, req);
        res.status = status;
        res.set_header("Location", target.url(path));
      };
    };
    auto land = [this](const char* name) {
      return [this, name](const httplib::Request& req, httplib::Response& res) {
        record(name, req);
        res.set_content("landed " + req.method, "text/plain");
      };
    };
    first_.server().Post("/api/see-other", to("first", first_, "/api/landing", 303));
    first_.server().Post("/api/temporary", to("first", first_, "/api/landing", 307));
    first_.server().Post("/api/found", to("first", first_, "/api/landing", 302));
    first_.server().Get("/api/cross", to("first", second_, "/api/landing", 302));
    // The landing route for /private/x exists on the second server, so a redirect followed by
    // mistake would be recorded there instead of ending in a 404 that leaves no trace.
    first_.server().Get("/api/outside", to("first", second_, "/private/x", 302));
    first_.server().Get("/api/loop", to("first", first_, "/api/loop", 302));
    first_.server().Get("/api/landing", land("first")).Post("/api/landing", land("first"));
    second_.server().Get("/api/landing", land("second")).Get("/private/x", land("second"));
    // The servers start only after all routes are in place, as LoopbackServer requires.
    first_.start();
    second_.start();
  }

  // Runs on the servers' threads, so seen_ is only touched under the mutex. A request without an
  // Authorization header is stored with an empty string.
  void record(const char* name, const httplib::Request& req) {
    std::lock_guard lock(mutex_);
    seen_.push_back({name, req.method, req.path, req.body, req.get_header_value("Authorization")});
  }

  struct Seen {
    std::string server, method, path, body, authorization;
  };

  core::VirtualLoop loop_;
  CurlNetwork network_;
  test::LoopbackServer first_;
  test::LoopbackServer second_;
  std::mutex mutex_;
  std::vector<Seen> seen_;
};

TEST_F(RedirectTest, RedirectIsFollowedWithTheMethodBrowsersUse) {
  // The three cases cover the two outcomes for a redirected POST: 303 and 302 turn it into a GET
  // with no body, while 307 repeats the method and the payload.
  struct Case {
    std::string path;
    std::string landedMethod;
    std::string landedBody;
  };
  const std::vector<Case> cases = {
      {"/api/see-other", "GET", ""}, {"/api/found", "GET", ""}, {"/api/temporary", "POST", "payload"}};
  CurlHttpClient http(network_, loop_, UrlScope({first_.url("/api/*")}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    {
      // Emptied for each case, so that seen_[0] is the redirecting request and seen_[1] the
      // landing one.
      std::lock_guard lock(mutex_);
      seen_.clear();
    }
    auto result =
        test::sendAndWait(loop_, http, test::makeRequest("POST", first_.url(c.path), {}, "payload"));
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(result->body, "landed " + c.landedMethod);
    // Both handlers record before they answer, so once the response is here both entries are too.
    std::lock_guard lock(mutex_);
    ASSERT_EQ(seen_.size(), 2U);
    EXPECT_EQ(seen_[1].method, c.landedMethod);
    EXPECT_EQ(seen_[1].body, c.landedBody);
  }
}

TEST_F(RedirectTest, RedirectOutsideTheScopeIsRefusedBeforeItIsFollowed) {
  CurlHttpClient http(network_, loop_, UrlScope({first_.url("/api/*"), second_.url("/api/*")}));
  auto result = test::sendAndWait(loop_, http, test::makeRequest("GET", first_.url("/api/outside")));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), outOfScopeText(second_.url("/private/x")));
  std::lock_guard lock(mutex_);
  // A single entry shows that the target was never contacted, not just that its answer was
  // dropped.
  ASSERT_EQ(seen_.size(), 1U);
  EXPECT_EQ(seen_[0].server, "first");
}

TEST_F(RedirectTest, CredentialsStayOnTheirOrigin) {
  CurlHttpClient http(network_, loop_, UrlScope({first_.url("/api/*"), second_.url("/api/*")}));
  auto result = test::sendAndWait(
      loop_, http, test::makeRequest("GET", first_.url("/api/cross"), {{"Authorization", "Bearer secret"}}));
  ASSERT_TRUE(result) << result.error();
  std::lock_guard lock(mutex_);
  ASSERT_EQ(seen_.size(), 2U);
  EXPECT_EQ(seen_[0].authorization, "Bearer secret");
  EXPECT_EQ(seen_[1].server, "second");
  EXPECT_EQ(seen_[1].authorization, "");
}

TEST_F(RedirectTest, EndlessRedirectsEndWithAnError) {
  CurlHttpClient http(network_, loop_, UrlScope({first_.url("/api/*")}));
  auto result = test::sendAndWait(loop_, http, test::makeRequest("GET", first_.url("/api/loop")));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "too many redirects");
  std::lock_guard lock(mutex_);
  // The first request is no redirect, so the server sees it plus one request for each of the
  // kMaxRedirects that were followed.
  EXPECT_EQ(seen_.size(), static_cast<std::size_t>(CurlHttpClient::kMaxRedirects + 1));
}

}  // namespace
}  // namespace gbx::platform
