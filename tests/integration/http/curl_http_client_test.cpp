// Requests through the real network thread against a loopback server: what is
// sent, what comes back, and what is refused before anything is sent.
#include "platform/http/curl_http_client.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "integration/http/loopback_server.hpp"
#include "integration/http/send_and_wait.hpp"

namespace gbx::platform {
namespace {

using test::sendAndWait;

// Compares names exactly, case included, and returns the first match. The marker for a missing
// header keeps it apart from one that arrived with an empty value.
std::string headerValue(const HttpResponse& r, std::string_view name) {
  for (const auto& [n, v] : r.headers) {
    if (n == name) {
      return v;
    }
  }
  return "<absent>";
}

// Tests that talk to server_ register their routes, call startServer() and only then client(),
// whose scope is built from the server's URL. Handlers run on the server's threads, so the test
// reads what they recorded through hits() and last().
class CurlHttpClientTest : public ::testing::Test {
 protected:
  void startServer() { server_.start(); }
  // Wraps a handler so the request is recorded before the answer leaves.
  httplib::Server::Handler recorded(httplib::Server::Handler handler) {
    // The handler is captured by copy, so the wrapper stays valid after recorded() returns; it
    // also holds the fixture and must not outlive it.
    return [this, handler](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(mutex_);
        ++hits_;
        last_ = req;
      }
      // Runs after the lock is released, so a slow handler holds up neither other requests nor
      // hits() and last().
      handler(req, res);
    };
  }
  CurlHttpClient client() { return CurlHttpClient(network_, loop_, UrlScope({server_.url("/allowed/*")})); }
  int hits() {
    std::lock_guard lock(mutex_);
    return hits_;
  }
  // Hands out a copy made under the lock, so a test can inspect it while the server takes further
  // requests.
  httplib::Request last() {
    std::lock_guard lock(mutex_);
    return last_;
  }

  // Declared before network_, so it is destroyed after it; clients are locals of the tests and go
  // before both.
  core::VirtualLoop loop_;
  CurlNetwork network_;
  test::LoopbackServer server_;
  std::mutex mutex_;
  int hits_ = 0;
  httplib::Request last_;
};

TEST_F(CurlHttpClientTest, AnswerCarriesStatusStatusTextHeadersAndBody) {
  struct Case {
    std::string path;
    int status;
    std::string statusText;
    bool ok;
  };
  const std::vector<Case> cases = {{"/allowed/ok", 200, "OK", true},
                                   {"/allowed/created", 201, "Created", true},
                                   {"/allowed/missing", 404, "Not Found", false},
                                   {"/allowed/busy", 503, "Service Unavailable", false}};
  for (const Case& c : cases) {
    // Captures its own copy of the case, and names the path in header and body, so an answer from
    // the wrong route would show.
    server_.server().Get(c.path, recorded([c](const httplib::Request&, httplib::Response& res) {
                           res.status = c.status;
                           res.set_header("X-Reply", "for " + c.path);
                           res.set_content("body of " + c.path, "text/plain");
                         }));
  }
  startServer();
  auto http = client();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto result = sendAndWait(loop_, http, test::makeRequest("GET", server_.url(c.path)));
    // An error status is still an answer: 404 and 503 must pass here too, and differ only in ok().
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->status, c.status);
    EXPECT_EQ(result->statusText, c.statusText);
    EXPECT_EQ(result->ok(), c.ok);
    EXPECT_EQ(headerValue(*result, "X-Reply"), "for " + c.path);
    EXPECT_EQ(result->body, "body of " + c.path);
  }
}

TEST_F(CurlHttpClientTest, MethodHeadersAndBodyBytesArriveAsSent) {
  struct Case {
    std::string method;
    std::string body;
  };
  // The length is given because the text holds a NUL: without it the string would end after "a".
  // Six bytes up to the line feed and seven of JSON make 13.
  const std::string binary("a\0b\xff\r\n{\"k\":1}", 13);
  const std::vector<Case> cases = {
      {"POST", binary}, {"POST", ""}, {"PUT", "put body"}, {"PATCH", "{}"}, {"DELETE", ""}};
  // Despite its name it answers "done" whatever it gets; what was sent is checked through last().
  auto echo = recorded(
      [](const httplib::Request&, httplib::Response& res) { res.set_content("done", "text/plain"); });
  server_.server()
      .Post("/allowed/echo", echo)
      .Put("/allowed/echo", echo)
      .Patch("/allowed/echo", echo)
      .Delete("/allowed/echo", echo);
  startServer();
  auto http = client();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " with " + std::to_string(c.body.size()) + " bytes");
    HttpRequest request =
        test::makeRequest(c.method, server_.url("/allowed/echo"), {{"apikey", "anon-key"}}, c.body);
    auto result = sendAndWait(loop_, http, request);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->status, 200);
    const auto req = last();
    EXPECT_EQ(req.method, c.method);
    EXPECT_EQ(req.body, c.body);
    EXPECT_EQ(req.get_header_value("apikey"), "anon-key");
    // Nothing is made up: no form content type, no 100-continue handshake.
    EXPECT_FALSE(req.has_header("Content-Type"));
    EXPECT_FALSE(req.has_header("Expect"));
  }
}

TEST_F(CurlHttpClientTest, CallerContentTypeIsSentAsGiven) {
  server_.server().Post("/allowed/json",
                        recorded([](const httplib::Request&, httplib::Response& res) { res.status = 204; }));
  startServer();
  auto http = client();
  auto result =
      sendAndWait(loop_, http,
                  test::makeRequest("POST", server_.url("/allowed/json"),
                                    {{"Content-Type", "application/json;charset=UTF-8"}}, R"({"a":1})"));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->status, 204);
  EXPECT_EQ(last().get_header_value("Content-Type"), "application/json;charset=UTF-8");
}

TEST_F(CurlHttpClientTest, LargeBodiesTravelIntactBothWays) {
  std::string big(6 * 1024 * 1024, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) {
    // The i / 7 term keeps the pattern from repeating every 256 bytes: byte 0 is 0 but byte 256 is
    // 36 (7936 + 36, low eight bits), so misplaced data shows.
    big[i] = static_cast<char>((i * 31 + i / 7) & 0xff);
  }
  server_.server().Post("/allowed/mirror", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.body, "application/octet-stream");
  });
  startServer();
  auto http = client();
  auto result = sendAndWait(loop_, http, test::makeRequest("POST", server_.url("/allowed/mirror"), {}, big));
  ASSERT_TRUE(result) << result.error();
  // Compared with == inside EXPECT_TRUE so that a failure does not print two 6 MiB bodies.
  EXPECT_TRUE(result->body == big);
}

TEST_F(CurlHttpClientTest, UrlOutsideTheScopeIsRefusedBeforeAnythingIsSent) {
  // Matches every path, so a GET that slipped through to this server would be counted; with no
  // route it would get a 404 and leave hits() at 0.
  server_.server().Get(R"(/.*)", recorded([](const httplib::Request&, httplib::Response& res) {
                         res.set_content("x", "text/plain");
                       }));
  startServer();
  auto http = client();
  const std::string base = "http://127.0.0.1:" + std::to_string(server_.port());
  // "/allowed" lacks the slash the scope asks for. The two dotted paths begin with "/allowed/" as
  // text but resolve to "/secret", "%2e" being an encoded dot. The rest differ in port or scheme.
  for (const std::string& url :
       std::vector<std::string>{base + "/elsewhere", base + "/allowed", base + "/allowed/../secret",
                                base + "/allowed/%2e%2e/secret", "http://127.0.0.1:1/allowed/x",
                                "https://127.0.0.1:" + std::to_string(server_.port()) + "/allowed/x",
                                std::string("file:///etc/passwd")}) {
    SCOPED_TRACE(url);
    auto result = sendAndWait(loop_, http, test::makeRequest("GET", url));
    ASSERT_FALSE(result);
    // The exact text tells a refusal by scope from a failed connection, which port 1 could also
    // give.
    EXPECT_EQ(result.error(), outOfScopeText(url));
  }
  EXPECT_EQ(hits(), 0);
}

TEST_F(CurlHttpClientTest, MalformedHeaderIsRefusedBeforeAnythingIsSent) {
  server_.server().Get("/allowed/x",
                       recorded([](const httplib::Request&, httplib::Response& res) { res.status = 200; }));
  startServer();
  auto http = client();
  // A line break in a value would end the header and start another. The last value needs its
  // length of 3, or it would be cut to "a" at the NUL and be valid.
  const std::vector<Header> bad = {{"X-Bad", "v\r\nInjected: 1"},
                                   {"X-Bad", "v\nInjected: 1"},
                                   {"Bad Name", "v"},
                                   {"", "v"},
                                   {"X-Nul", std::string("a\0b", 3)}};
  for (const Header& header : bad) {
    SCOPED_TRACE(header.first);
    auto result = sendAndWait(loop_, http, test::makeRequest("GET", server_.url("/allowed/x"), {header}));
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("invalid HTTP header")) << result.error();
  }
  EXPECT_EQ(hits(), 0);
}

TEST_F(CurlHttpClientTest, RefusedConnectionFailsWithCurlsText) {
  // Starting and stopping a server yields a port that was just free, with nothing of this test
  // listening on it.
  test::LoopbackServer closed;
  closed.start();
  const int port = closed.port();
  closed.stop();
  // client() covers only server_, so this test needs its own scope; otherwise the URL would be
  // refused before any connection was tried.
  CurlHttpClient http(network_, loop_, UrlScope({"http://127.0.0.1:" + std::to_string(port) + "/*"}));
  auto result =
      sendAndWait(loop_, http, test::makeRequest("GET", "http://127.0.0.1:" + std::to_string(port) + "/x"));
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("Couldn't connect to server"), std::string::npos) << result.error();
}

TEST_F(CurlHttpClientTest, ConcurrentRequestsRunSideBySide) {
  // Every handler waits until all requests have arrived: this only completes when
  // the transfers really run at the same time.
  constexpr int kRequests = 8;
  std::mutex m;
  std::condition_variable cv;
  int arrived = 0;
  server_.server().Get("/allowed/together", [&](const httplib::Request&, httplib::Response& res) {
    std::unique_lock lock(m);
    ++arrived;
    cv.notify_all();
    // Waiting releases the lock, so later handlers can count themselves. If only seven arrive,
    // each gives up after 10 seconds and answers 500, so the test fails instead of hanging. The
    // server must also run eight handlers at once.
    const bool all = cv.wait_for(lock, std::chrono::seconds(10), [&] { return arrived >= kRequests; });
    res.status = all ? 200 : 500;
  });
  startServer();
  auto http = client();
  // Sized once and not changed afterwards, because each running request fills its own slot in
  // place. An empty slot means still under way.
  std::vector<std::optional<test::HttpResult>> results(kRequests);
  for (auto& slot : results) {
    // Starts the request without waiting for its answer; sendAndWait here would leave the first
    // handler waiting for seven requests not yet made.
    core::spawn(test::sendInto(http, test::makeRequest("GET", server_.url("/allowed/together")), slot));
  }
  ASSERT_TRUE(
      loop_.runUntil([&] { return std::ranges::all_of(results, [](auto& r) { return r.has_value(); }); }));
  for (auto& r : results) {
    // The slot is known to be filled by now; *r tests the result inside it, which may still be an
    // error.
    ASSERT_TRUE(*r) << r->error();
    EXPECT_EQ((*r)->status, 200);
  }
}

}  // namespace
}  // namespace gbx::platform
