// The loopback sign-in listener under abuse from other local programs and from
// web pages in a browser: clients that trickle one byte at a time, a flood of
// connections, endless lines, binary garbage, and requests as a browser's fetch
// makes them (with and without a CORS preflight). The listener stays up, cuts
// every connection at its limits, announces nothing but what a request line
// names, and never gives a page permission to read its answers. Its limits are
// shortened through its options; bench/faults measures them at their real size.
#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

#include "integration/oauth_listener/loopback_client.hpp"
#include "integration/security/listener_under_test.hpp"

namespace gbx::test {
namespace {

using namespace std::chrono_literals;
using host::test::exchange;
using host::test::kExpectedResponse;
using host::test::LoopbackClient;

host::ListenerOptions shortLimits() {
  host::ListenerOptions options;
  options.requestLineTimeout = 300ms;
  return options;
}

// The page a client gets, or the error that ended its connection.
std::string answerOf(LoopbackClient& client) {
  try {
    return client.readAll();
  } catch (const std::exception& e) {
    return std::string("error: ") + e.what();
  }
}

// The listener still answers and announces a plain callback.
void expectStillServing(ListenerUnderTest& listener) {
  EXPECT_TRUE(listener.running());
  EXPECT_EQ(exchange(listener.port(), "GET /auth/callback?still=1 HTTP/1.1\r\n\r\n"), kExpectedResponse);
  const auto urls = listener.urls();
  ASSERT_FALSE(urls.empty());
  EXPECT_EQ(urls.back(), "http://127.0.0.1:38965/auth/callback?still=1");
}

std::size_t openDescriptors() {
  std::size_t count = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (::readdir(dir) != nullptr) {
      ++count;
    }
    ::closedir(dir);
  }
  return count;
}

// The number of open descriptors once it has fallen to `expected`, or after two
// seconds, whichever comes first.
std::size_t descriptorsOnceSettled(std::size_t expected) {
  const auto deadline = std::chrono::steady_clock::now() + 2s;
  std::size_t count = openDescriptors();
  while (count > expected && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
    count = openDescriptors();
  }
  return count;
}

TEST(ListenerAbuse, ClientsTricklingOneByteAtATimeAreCutAtTheLimitAndDoNotLockOthersOut) {
  ListenerUnderTest listener(shortLimits());
  const std::string line = "GET /auth/callback?slow=";
  constexpr int kSlow = 4;
  std::vector<std::unique_ptr<LoopbackClient>> slow;
  std::vector<std::string> answers(kSlow);
  std::vector<std::jthread> tricklers;
  for (int i = 0; i < kSlow; ++i) {
    slow.push_back(std::make_unique<LoopbackClient>(listener.port()));
    // One byte every 100 ms (a second, scaled as the limit is), never a line feed.
    tricklers.emplace_back([&client = *slow.back(), &line, i, &answer = answers[i]] {
      const std::string bytes = line + std::to_string(i) + std::string(100, 'x');
      try {
        for (const char byte : bytes) {
          client.send(std::string_view(&byte, 1));
          std::this_thread::sleep_for(100ms);
        }
      } catch (const std::exception&) {
        // Cut off by the listener: what this test expects.
      }
      answer = answerOf(client);
    });
  }
  // A browser's redirect arrives behind the four.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(exchange(listener.port(), "GET /auth/callback?code=real HTTP/1.1\r\n\r\n"), kExpectedResponse);
  tricklers.clear();
  for (const auto& answer : answers) {
    EXPECT_EQ(answer, kExpectedResponse) << "each slow client gets the page at its limit";
  }
  // What a slow client had sent by its limit is at most announced as the path it
  // names, never anything else; the browser's request is announced whole.
  const auto urls = listener.urls();
  ASSERT_FALSE(urls.empty());
  EXPECT_EQ(std::count(urls.begin(), urls.end(), "http://127.0.0.1:38965/auth/callback?code=real"), 1);
  for (const auto& url : urls) {
    EXPECT_TRUE(url == "http://127.0.0.1:38965/auth/callback?code=real") << url;
  }
  expectStillServing(listener);
}

TEST(ListenerAbuse, AFloodOfConnectionsIsServedAndLeavesNoDescriptorBehind) {
  host::ListenerOptions options;
  options.requestLineTimeout = 50ms;  // a hundred silent clients cost five seconds
  ListenerUnderTest listener(options);
  const std::size_t before = openDescriptors();
  constexpr int kThreads = 4;
  constexpr int kPerThread = 100;
  std::atomic<int> answered{0};
  std::atomic<int> refused{0};
  {
    std::vector<std::jthread> flood;
    for (int t = 0; t < kThreads; ++t) {
      flood.emplace_back([&, t] {
        for (int i = 0; i < kPerThread; ++i) {
          try {
            LoopbackClient client(listener.port());
            switch (i % 4) {
              case 0:  // connects and goes at once
                break;
              case 1:
                client.send("GET /other?t=" + std::to_string(t) + " HTTP/1.1\r\n\r\n");
                break;
              case 2:
                client.send("\x16\x03\x01\x00\xa5\x01\x00\x00\xa1\x03\x03");
                client.finishSending();
                break;
              default:  // says nothing and waits for the listener to give up
                break;
            }
            if (i % 4 != 0) {
              answered += answerOf(client) == kExpectedResponse ? 1 : 0;
            }
          } catch (const std::exception&) {
            ++refused;  // a full backlog may refuse: that is the kernel's limit, not a failure
          }
        }
      });
    }
  }
  EXPECT_EQ(answered.load() + refused.load(), kThreads * kPerThread * 3 / 4);
  EXPECT_GT(answered.load(), 0);
  expectStillServing(listener);
  // The listener closes its end of the last exchange just after the client has
  // read the page: wait (bounded) for the count to come back down.
  EXPECT_EQ(descriptorsOnceSettled(before), before) << "every connection was closed";
  EXPECT_TRUE(listener.errors().empty());
}

TEST(ListenerAbuse, EndlessLinesAreReadOnlyUpToTheCapAndAnnounceNothing) {
  ListenerUnderTest listener(shortLimits());
  const std::string mebibyte(1024 * 1024, 'a');
  const std::vector<std::string> lines = {
      mebibyte,
      "GET /auth/callback?code=" + mebibyte + " HTTP/1.1\r\n\r\n",
      "GET /__capture?u=" + mebibyte + " HTTP/1.1\r\n\r\n",
      std::string(1024 * 1024, '\r'),
  };
  for (const auto& bytes : lines) {
    LoopbackClient client(listener.port());
    std::jthread sender([&] {
      try {
        client.send(bytes);
      } catch (const std::exception&) {
        // The listener stops reading at the cap and closes: the rest cannot be sent.
      }
    });
    const std::string answer = answerOf(client);
    // The page, or a reset when the listener closed on unread bytes; never a hang.
    EXPECT_TRUE(answer == kExpectedResponse || answer.starts_with("error: recv failed"))
        << answer.substr(0, 80);
  }
  EXPECT_TRUE(listener.urls().empty());
  expectStillServing(listener);
}

struct Garbage {
  const char* name;
  std::string bytes;
};

void PrintTo(const Garbage& g, std::ostream* os) {
  *os << g.name;
}

class ListenerGarbage : public ::testing::TestWithParam<Garbage> {};

TEST_P(ListenerGarbage, GetsThePageAndAnnouncesNothing) {
  ListenerUnderTest listener(shortLimits());
  EXPECT_EQ(exchange(listener.port(), GetParam().bytes), kExpectedResponse);
  EXPECT_TRUE(listener.urls().empty());
  expectStillServing(listener);
}

std::string randomBytes(std::uint32_t seed, std::size_t count) {
  std::mt19937 random(seed);
  std::string bytes(count, '\0');
  for (char& b : bytes) {
    b = static_cast<char>(random() & 0xffU);
  }
  return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, ListenerGarbage,
    ::testing::Values(Garbage{"RandomBytes", randomBytes(1, 4096)},
                      Garbage{"MoreRandomBytes", randomBytes(2, 100'000)},
                      Garbage{"NulBeforeTheMethod", std::string("\0GET /auth/callback HTTP/1.1\r\n", 30)},
                      Garbage{"InvalidUtf8", "GET /auth/callback?code=\xc3\x28 HTTP/1.1\r\n"},
                      Garbage{"TlsClientHello",
                              std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11) +
                                  randomBytes(3, 500)},
                      Garbage{"Http2Preface", "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n"},
                      Garbage{"OnlyLineFeeds", std::string(5000, '\n')},
                      Garbage{"AbsoluteUrlTarget", "GET http://127.0.0.1:38965/other HTTP/1.1\r\n"},
                      Garbage{"CallbackSmuggledInAHeader",
                              "GET /other HTTP/1.1\r\nX: GET /auth/callback?code=x HTTP/1.1\r\n\r\n"}),
    [](const auto& p) { return std::string(p.param.name); });

// What a browser sends for fetch() from a page on another origin. The listener
// cannot tell a browser's redirect from a page's fetch, so it announces the
// plain GET (the session then refuses it, see callback_forgery_test.cpp); what
// it must never do is grant the page a CORS permission: without one the page
// cannot read the answer, and a preflighted request never goes further.
struct BrowserRequest {
  const char* name;
  std::string request;
  bool announced;
};

void PrintTo(const BrowserRequest& r, std::ostream* os) {
  *os << r.name;
}

class BrowserRequests : public ::testing::TestWithParam<BrowserRequest> {};

TEST_P(BrowserRequests, GetNoCorsPermissionAndOnlyAPlainGetIsAnnounced) {
  ListenerUnderTest listener(shortLimits());
  const std::string answer = exchange(listener.port(), GetParam().request);
  EXPECT_EQ(answer, kExpectedResponse);
  const std::string head = answer.substr(0, answer.find("\r\n\r\n"));
  EXPECT_EQ(head.find("Access-Control-"), std::string::npos) << "no CORS header of any kind";
  EXPECT_EQ(listener.urls().size(), GetParam().announced ? 1U : 0U);
}

const std::string kBrowserHeaders =
    "Host: 127.0.0.1:38965\r\n"
    "User-Agent: Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 "
    "Safari/605.1.15\r\n"
    "Accept: */*\r\n"
    "Origin: https://attacker.example\r\n"
    "Referer: https://attacker.example/\r\n"
    "Sec-Fetch-Site: cross-site\r\n"
    "Accept-Language: en-US,en;q=0.9\r\n"
    "Connection: keep-alive\r\n";

INSTANTIATE_TEST_SUITE_P(
    Fetch, BrowserRequests,
    ::testing::Values(
        BrowserRequest{"SimpleCorsGet",
                       "GET /auth/callback?code=planted HTTP/1.1\r\n" + kBrowserHeaders +
                           "Sec-Fetch-Mode: cors\r\nSec-Fetch-Dest: empty\r\n\r\n",
                       true},
        BrowserRequest{
            "NoCorsGet",
            "GET /__capture?u=http%3A%2F%2F127.0.0.1%3A38965%2Fauth%2Fcallback%23access_token%3Dplanted "
            "HTTP/1.1\r\n" +
                kBrowserHeaders + "Sec-Fetch-Mode: no-cors\r\nSec-Fetch-Dest: empty\r\n\r\n",
            true},
        BrowserRequest{"Preflight",
                       "OPTIONS /auth/callback?code=planted HTTP/1.1\r\n" + kBrowserHeaders +
                           "Access-Control-Request-Method: GET\r\n"
                           "Access-Control-Request-Headers: x-requested-with\r\n"
                           "Sec-Fetch-Mode: cors\r\n\r\n",
                       false},
        BrowserRequest{"PreflightForAPost",
                       "OPTIONS /__capture HTTP/1.1\r\n" + kBrowserHeaders +
                           "Access-Control-Request-Method: POST\r\n"
                           "Access-Control-Request-Headers: content-type\r\n\r\n",
                       false},
        BrowserRequest{"FormPost",
                       "POST /auth/callback HTTP/1.1\r\n" + kBrowserHeaders +
                           "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 12\r\n\r\n"
                           "code=planted",
                       false}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace gbx::test
