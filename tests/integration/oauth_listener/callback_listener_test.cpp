/*
 * Runs the OAuth callback listener on real loopback sockets and checks both what it answers and
 * what it announces. RunningListener hosts it on a thread, collects its events and error lines
 * under one mutex, and stops it at the end. Clients send raw request bytes and read the whole
 * response, which also tells the test that the events of that request are in. Failures come from a
 * lowered descriptor limit or from replaced poll and accept calls, so the error paths run without
 * waiting for a real fault.
 */
#include "host/oauth/callback_listener.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include "loopback_client.hpp"

namespace gbx::host::test {
namespace {

using namespace std::chrono_literals;

// The listener on a free port, run on a thread of the test's own and stopped at its end.
class RunningListener {
 public:
  // Returns only once the listener has bound, so port() is valid from the start. The caller's time
  // limit and line cap are kept, while port, onListening, reportError and stop are set here and
  // override what was passed.
  explicit RunningListener(ListenerOptions options = {}, ListenerCalls calls = {}) {
    std::promise<std::uint16_t> bound;
    auto boundPort = bound.get_future();
    // Port 0 lets the system choose a free one. The announced addresses still say 38965, so the
    // expected texts do not depend on the port in use.
    options.port = 0;
    // Refers to a local of this constructor, which waits for the port below. A promise takes one
    // value, so this may be called only once per run.
    options.onListening = [&bound](std::uint16_t port) { bound.set_value(port); };
    options.reportError = [this](const std::string& line) { record(errors_, line); };
    thread_ = std::jthread(
        [this, options = std::move(options), calls = std::move(calls)](std::stop_token stop) mutable {
          // The stop token exists only once the thread has started, so it is filled in here.
          options.stop = stop;
          result_ = run_oauth_callback_listener(
              [this](std::string_view event, Json payload) {
                EXPECT_EQ(event, "oauth-callback-url");
                EXPECT_EQ(payload.size(), 1U);
                record(urls_, payload.at("url").get<std::string>());
              },
              options, calls);
        });
    port_ = boundPort.get();
  }
  // The thread writes result_ without the lock, so it is read only after the join. A stop on
  // request must count as success, not as an error.
  ~RunningListener() {
    thread_.request_stop();
    thread_.join();
    EXPECT_TRUE(result_.has_value());
  }
  RunningListener(const RunningListener&) = delete;
  RunningListener& operator=(const RunningListener&) = delete;

  [[nodiscard]] std::uint16_t port() const { return port_; }
  // Events are emitted before the page is written, so once a client has read its
  // response every event of its request is here.
  [[nodiscard]] std::vector<std::string> urls() { return read(urls_); }
  [[nodiscard]] std::vector<std::string> errors() { return read(errors_); }
  // Returns at once if an error is already recorded, and false after ten seconds without one.
  bool waitForError() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [this] { return !errors_.empty(); });
  }
  // Forgets the addresses only; recorded errors stay.
  void clear() {
    std::lock_guard lock(mutex_);
    urls_.clear();
  }

 private:
  // Called on the listener's thread with either urls_ or errors_. The lock is released before the
  // notification, so a woken waiter does not have to block on it.
  void record(std::vector<std::string>& list, std::string value) {
    {
      std::lock_guard lock(mutex_);
      list.push_back(std::move(value));
    }
    changed_.notify_all();
  }
  // Returns a copy made under the lock, so the caller can look through it while the listener goes
  // on adding.
  std::vector<std::string> read(const std::vector<std::string>& list) {
    std::lock_guard lock(mutex_);
    return list;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> urls_;
  std::vector<std::string> errors_;
  std::expected<void, std::string> result_;
  std::uint16_t port_ = 0;
  std::jthread thread_;
};

// The request is sent byte for byte, and urls lists the expected events in order; an empty list
// means nothing may be announced. The name becomes part of the test's name, so it has to be unique
// and made of letters, digits or underscores.
struct RequestCase {
  const char* name;
  std::string request;
  std::vector<std::string> urls;
};

// GoogleTest finds this by its name and prints the case's name instead of its raw bytes, some of
// which are not valid UTF-8.
void PrintTo(const RequestCase& c, std::ostream* os) {
  *os << c.name;
}

class CallbackRequests : public ::testing::TestWithParam<RequestCase> {};

// Whatever the request, the response is the same; only the announced addresses differ. A request
// that is not understood is not an error either.
TEST_P(CallbackRequests, AnnounceWhatTheRequestLineRevealsAndAlwaysGetThePage) {
  RunningListener listener;
  EXPECT_EQ(exchange(listener.port(), GetParam().request), kExpectedResponse);
  EXPECT_EQ(listener.urls(), GetParam().urls);
  EXPECT_EQ(listener.errors(), std::vector<std::string>{});
}

using Urls = std::vector<std::string>;

// Callback addresses are passed on undecoded: code=a+b keeps its plus. The u value of /__capture
// is form-decoded instead: in u=a%2Bb+c the %2B becomes a plus and the bare plus a space, giving
// "a+b c". Only the first u counts, so in uu=1&u&u=later the name uu does not match and the bare u
// wins with an empty value. An empty value is still announced, while a missing u announces
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Lines, CallbackRequests,
    ::testing::Values(
        RequestCase{"Callback", "GET /auth/callback HTTP/1.1\r\nHost: 127.0.0.1:38965\r\n\r\n",
                    Urls{"http://127.0.0.1:38965/auth/callback"}},
        RequestCase{"CallbackPrefix", "GET /auth/callbackX?a=1 HTTP/1.1\r\n\r\n",
                    Urls{"http://127.0.0.1:38965/auth/callbackX?a=1"}},
        RequestCase{
            "CallbackQueryVerbatim",
            "GET /auth/callback?platform=desktop&return_to=glimmerbox%3A%2F%2Fauth%2Fcallback&code=a+b "
            "HTTP/1.1\r\n\r\n",
            Urls{"http://127.0.0.1:38965/auth/callback?platform=desktop&return_to=glimmerbox%3A%2F%2Fauth%"
                 "2Fcallback&code=a+b"}},
        RequestCase{"CaptureFirstU", "GET /__capture?x=1&u=a%2Bb+c&u=zzz HTTP/1.1\r\n\r\n", Urls{"a+b c"}},
        RequestCase{"CaptureEmptyU", "GET /__capture?u= HTTP/1.1\r\n\r\n", Urls{""}},
        RequestCase{
            "CaptureFullAddress",
            "GET /__capture?u=http%3A%2F%2F127.0.0.1%3A38965%2Fauth%2Fcallback%3Fplatform%3Ddesktop%23access_"
            "token%3Dabc%26refresh_token%3Ddef HTTP/1.1\r\n\r\n",
            Urls{"http://127.0.0.1:38965/auth/callback?platform=desktop#access_token=abc&refresh_token=def"}},
        RequestCase{"CaptureInvalidUtf8BecomesReplacement", "GET /__capture?u=a%FFb HTTP/1.1\r\n\r\n",
                    Urls{"a\xef\xbf\xbd"
                         "b"}},
        RequestCase{"CaptureEncodedName", "GET /__capture?%75=x HTTP/1.1\r\n\r\n", Urls{"x"}},
        RequestCase{"CaptureNameWithoutValue", "GET /__capture?uu=1&u&u=later HTTP/1.1\r\n\r\n", Urls{""}},
        RequestCase{"CaptureWithoutU", "GET /__capture?x=1 HTTP/1.1\r\n\r\n", Urls{}},
        RequestCase{"CaptureWithoutQuery", "GET /__capture HTTP/1.1\r\n\r\n", Urls{}},
        RequestCase{"OtherPath", "GET /other HTTP/1.1\r\n\r\n", Urls{}},
        RequestCase{"Post", "POST /auth/callback HTTP/1.1\r\n\r\n", Urls{}},
        RequestCase{"LowerCaseGet", "get /auth/callback HTTP/1.1\r\n\r\n", Urls{}},
        RequestCase{"NoVersion", "GET /auth/callback\r\n\r\n", Urls{}},
        RequestCase{"InvalidUtf8Line", "GET /auth/callback?\xff HTTP/1.1\r\n\r\n", Urls{}},
        RequestCase{"InvalidUtf8AfterTheLineIsNeverLookedAt",
                    "GET /auth/callback HTTP/1.1\r\nX-Bad: \xff\r\n\r\n",
                    Urls{"http://127.0.0.1:38965/auth/callback"}},
        RequestCase{"UnicodeWhiteSpaceIsTrimmed", "\xc2\xa0 GET /auth/callback HTTP/1.1 \xe2\x80\x83\r\n\r\n",
                    Urls{"http://127.0.0.1:38965/auth/callback"}},
        RequestCase{"ClosedBeforeALineFeed", "GET /auth/callback?partial=1 HTTP/1.1",
                    Urls{"http://127.0.0.1:38965/auth/callback?partial=1"}},
        RequestCase{"NothingSent", "", Urls{}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(CallbackListener, ServesConnectionsOneAfterAnother) {
  RunningListener listener;
  for (int i = 0; i < 3; ++i) {
    // Each exchange ends before the next begins, so the order of the announced addresses is fixed.
    EXPECT_EQ(exchange(listener.port(), "GET /auth/callback?n=" + std::to_string(i) + " HTTP/1.1\r\n\r\n"),
              kExpectedResponse);
  }
  EXPECT_EQ(listener.urls(),
            (Urls{"http://127.0.0.1:38965/auth/callback?n=0", "http://127.0.0.1:38965/auth/callback?n=1",
                  "http://127.0.0.1:38965/auth/callback?n=2"}));
}

// Calls the listener directly, because the emitter has to throw, which the one in RunningListener
// does not do.
TEST(CallbackListener, AFailedEmissionIsIgnored) {
  std::promise<std::uint16_t> bound;
  auto boundPort = bound.get_future();
  // Filled on the listener's thread without a lock, so it may be read only after the join below.
  std::vector<std::string> urls;
  std::jthread thread([&](std::stop_token stop) {
    ListenerOptions options{.port = 0};
    options.onListening = [&](std::uint16_t port) { bound.set_value(port); };
    options.stop = stop;
    bool first = true;
    (void)run_oauth_callback_listener(
        [&](std::string_view, Json payload) {
          // std::exchange returns the old value and stores false, so only the first event throws.
          if (std::exchange(first, false)) {
            throw std::runtime_error("emission failed");
          }
          urls.push_back(payload.at("url").get<std::string>());
        },
        options);
  });
  const std::uint16_t port = boundPort.get();
  // No blank line follows, so the listener must answer after the first line feed without waiting
  // for the rest of the head.
  EXPECT_EQ(exchange(port, "GET /auth/callback?n=1 HTTP/1.1\r\n"), kExpectedResponse);
  EXPECT_EQ(exchange(port, "GET /auth/callback?n=2 HTTP/1.1\r\n"), kExpectedResponse);
  thread.request_stop();
  thread.join();
  // The first address is lost, not sent again later, and its client still got the page.
  EXPECT_EQ(urls, Urls{"http://127.0.0.1:38965/auth/callback?n=2"});
}

TEST(CallbackListener, ASilentClientIsAnsweredAfterTheTimeLimitAndDoesNotHoldTheOthers) {
  RunningListener listener(ListenerOptions{.requestLineTimeout = 200ms});
  // The silent client is accepted first and has sent part of a line, without a line feed.
  LoopbackClient silent(listener.port());
  // With no line feed and the connection left open, only the 200 ms limit can end this read.
  silent.send("GET /auth/callback?slow=1 HTTP/1.1");
  // This client's whole line is there at once, yet it has to wait for its turn; the order of the
  // addresses checks that.
  LoopbackClient next(listener.port());
  next.send("GET /auth/callback?next=1 HTTP/1.1\r\n");

  EXPECT_EQ(silent.readAll(), kExpectedResponse);
  EXPECT_EQ(next.readAll(), kExpectedResponse);
  // What arrived before the limit is the line.
  EXPECT_EQ(listener.urls(), (Urls{"http://127.0.0.1:38965/auth/callback?slow=1",
                                   "http://127.0.0.1:38965/auth/callback?next=1"}));
}

TEST(CallbackListener, ReadsAtMostTheLineCap) {
  // A long time limit: only the cap can end these reads.
  RunningListener listener(ListenerOptions{.requestLineTimeout = 60s, .maxRequestLineBytes = 8192});
  // The head is 21 bytes and the tail 11, so 8192 - 21 - 11 = 8160 letters make a line of exactly
  // the cap.
  const std::string head = "GET /auth/callback?a=";
  const std::string tail = " HTTP/1.1\r\n";

  // A line of exactly the cap, line feed included, is read whole.
  const std::string fits = head + std::string(8192 - head.size() - tail.size(), 'a') + tail;
  ASSERT_EQ(fits.size(), 8192U);
  EXPECT_EQ(exchange(listener.port(), fits), kExpectedResponse);
  // Skips the 4 bytes of "GET " and leaves out the tail, which gives the path and query as sent.
  EXPECT_EQ(listener.urls(), Urls{"http://127.0.0.1:38965" + fits.substr(4, fits.size() - 4 - tail.size())});
  // Needed so that the count at the end covers the second request alone.
  listener.clear();

  // When the cap falls inside the version the line read has no " HTTP/" and
  // announces nothing. The client keeps its connection open and is still answered.
  LoopbackClient endless(listener.port());
  // 8192 - 21 - 5 = 8166 letters put the P of " HTTP" at byte 8192, so the slash is the first byte
  // past the cap.
  const std::string cutInsideVersion =
      head + std::string(8192 - head.size() - std::string(" HTTP").size(), 'a') + tail;
  // Much of this is still unread when the listener answers, and the client must get the complete
  // response all the same.
  endless.send(cutInsideVersion + std::string(20000, 'b'));
  EXPECT_EQ(endless.readAll(), kExpectedResponse);
  EXPECT_EQ(listener.urls().size(), 0U);
}

// Lowers the process's descriptor limit to what is open now, so no new
// descriptor can be made until it is dropped.
class DescriptorsExhausted {
 public:
  // open returns the lowest free number, so every number below it is in use. The limit is one
  // above the highest number allowed: with 0 to 11 open, open gives 12, and a limit of 12 makes
  // the next descriptor fail with EMFILE. Descriptors already open go on working.
  DescriptorsExhausted() {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    const int lowestFree = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::close(lowestFree);
    rlimit lowered = saved_;
    // Only the soft limit is lowered. The hard limit stays, so the destructor can raise the soft
    // one again without privileges.
    lowered.rlim_cur = static_cast<rlim_t>(lowestFree);
    ::setrlimit(RLIMIT_NOFILE, &lowered);
  }
  ~DescriptorsExhausted() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
  DescriptorsExhausted(const DescriptorsExhausted&) = delete;
  DescriptorsExhausted& operator=(const DescriptorsExhausted&) = delete;

 private:
  rlimit saved_{};
};

TEST(CallbackListener, AnAcceptFailureIsReportedAndTheListenerGoesOn) {
  RunningListener listener;
  // Built before the limit drops, since no descriptor could be made for the client inside the
  // block.
  LoopbackClient client(listener.port(), LoopbackClient::Connect::Later);
  {
    const DescriptorsExhausted exhausted;
    // The kernel completes the connection from the listen queue, so this works although the
    // listener cannot accept it yet.
    client.connect();
    client.send("GET /auth/callback?after=1 HTTP/1.1\r\n");
    // If this fails the test returns early, and the destructor of exhausted still restores the
    // limit for the tests that follow.
    ASSERT_TRUE(listener.waitForError());
  }
  // The waiting connection is served once descriptors are available again.
  EXPECT_EQ(client.readAll(), kExpectedResponse);
  EXPECT_EQ(listener.urls(), Urls{"http://127.0.0.1:38965/auth/callback?after=1"});
  // How often accept fails depends on how long the limit stays low, so the number of lines is left
  // open and each line is checked.
  const auto errors = listener.errors();
  ASSERT_FALSE(errors.empty());
  for (const auto& line : errors) {
    EXPECT_EQ(line, "oauth listener stream error: Too many open files\n");
  }
}

// The listener's waits for connections fail with the scripted errors first, then
// work; its pauses are recorded and over at once, so the test never sleeps.
class ScriptedWaits {
 public:
  // The state is shared because copies of the poll function live in the listener's calls, on
  // another thread, while the test reads the pauses through this object.
  explicit ScriptedWaits(std::vector<int> failures) : state_(std::make_shared<State>()) {
    state_->failures.assign(failures.begin(), failures.end());
  }
  [[nodiscard]] ListenerCalls calls() const {
    ListenerCalls calls;
    // A default ListenerCalls supplies the real poll to pass calls on to.
    calls.poll = [state = state_, real = ListenerCalls{}](pollfd* fds, nfds_t count, int timeoutMs) {
      int failure = 0;
      {
        std::lock_guard lock(state->mutex);
        // A poll on a single descriptor is taken as a pause: its length is noted and 0 returned,
        // as if the time had run out. A poll on any other number uses up one scripted failure, or
        // is real when none is left. If the listener changes how many descriptors it polls, this
        // test of the count has to change too.
        if (count == 1) {
          state->pausesMs.push_back(timeoutMs);
          return 0;
        }
        if (!state->failures.empty()) {
          failure = state->failures.front();
          state->failures.pop_front();
        }
      }
      if (failure == 0) {
        return real.poll(fds, count, timeoutMs);  // outside the lock: it blocks
      }
      // Set after the lock is released and right before the return, so nothing in between can
      // overwrite it.
      errno = failure;
      return -1;
    };
    return calls;
  }
  [[nodiscard]] std::vector<int> pauses() const {
    std::lock_guard lock(state_->mutex);
    return state_->pausesMs;
  }

 private:
  struct State {
    std::mutex mutex;
    std::deque<int> failures;
    std::vector<int> pausesMs;
  };
  std::shared_ptr<State> state_;
};

TEST(CallbackListener, AFailedWaitForConnectionsIsReportedAndPausedOnNotSpunOn) {
  // Each number makes one wait fail, in this order, and the fourth wait is real.
  const ScriptedWaits waits({ENOMEM, ENOMEM, EBADF});
  RunningListener listener({}, waits.calls());
  // Served after the failed waits, so every line and pause is in by then.
  EXPECT_EQ(exchange(listener.port(), "GET /auth/callback?after=1 HTTP/1.1\r\n"), kExpectedResponse);
  EXPECT_EQ(listener.errors(), (Urls{"oauth listener stream error: Cannot allocate memory\n",
                                     "oauth listener stream error: Cannot allocate memory\n",
                                     "oauth listener stream error: Bad file descriptor\n"}));
  // One pause of 100 ms for each failure, even for EBADF, which would otherwise come back at once
  // and keep the thread busy.
  EXPECT_EQ(waits.pauses(), (std::vector<int>{100, 100, 100}));
  EXPECT_EQ(listener.urls(), Urls{"http://127.0.0.1:38965/auth/callback?after=1"});
}

TEST(CallbackListener, AWaitInterruptedByASignalIsRetriedAtOnceAndQuietly) {
  const ScriptedWaits waits({EINTR, EINTR, EINTR});
  RunningListener listener({}, waits.calls());
  EXPECT_EQ(exchange(listener.port(), "GET /auth/callback?after=1 HTTP/1.1\r\n"), kExpectedResponse);
  // The signal case must leave no trace: no error line here and no pause below, although three
  // waits failed.
  EXPECT_EQ(listener.errors(), Urls{});
  EXPECT_EQ(waits.pauses(), std::vector<int>{});
  EXPECT_EQ(listener.urls(), Urls{"http://127.0.0.1:38965/auth/callback?after=1"});
}

TEST(CallbackListener, OnlyAnAcceptFailureForWantOfResourcesPauses) {
  // An empty script makes no wait fail; it is used here only to record the pauses.
  const ScriptedWaits waits({});
  ListenerCalls calls = waits.calls();
  // Held by a shared pointer so that the function stays copyable and every copy counts on the same
  // counter.
  auto acceptFailures = std::make_shared<std::atomic<int>>(0);
  calls.accept = [acceptFailures, real = ListenerCalls{}](int fd) {
    // fetch_add returns the value before adding, so the first call gets 0 and fails with EMFILE,
    // the second gets 1 and fails with EPROTO, and later calls are real.
    switch (acceptFailures->fetch_add(1)) {
      case 0:
        errno = EMFILE;
        return -1;
      case 1:
        errno = EPROTO;
        return -1;
      default:
        return real.accept(fd);
    }
  };
  RunningListener listener({}, std::move(calls));
  // The connection waits in the queue through both failures and is served after them.
  EXPECT_EQ(exchange(listener.port(), "GET /auth/callback?after=1 HTTP/1.1\r\n"), kExpectedResponse);
  EXPECT_EQ(listener.errors(), (Urls{"oauth listener stream error: Too many open files\n",
                                     "oauth listener stream error: Protocol error\n"}));
  // Both failures are reported above, but only one of them may lead to a pause.
  EXPECT_EQ(waits.pauses(), std::vector<int>{100});
}

TEST(CallbackListener, ABusyPortIsTheListenersOnlyFailure) {
  // Keeps a port chosen by the system occupied until the test ends.
  PortHolder taken(0);
  // Can run on the test's own thread, because a failed bind makes the listener return instead of
  // serving until it is stopped.
  auto result =
      run_oauth_callback_listener([](std::string_view, Json) {}, ListenerOptions{.port = taken.port()});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Address already in use");
}

}  // namespace
}  // namespace gbx::host::test
