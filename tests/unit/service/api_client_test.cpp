/*
 * Runs ApiClient against in-memory fakes on a virtual clock and checks the requests it sends and
 * the results or error texts that come back. A fixture test scripts the answers and tokens the
 * client will meet, runs a call to its end with runTask or failureOf, then looks at what the fakes
 * recorded. One parameterised suite puts uploads and status queries through the same retry table.
 * The last test brings slower doubles of its own, because overlap between uploads only shows when
 * recompressing and sending take loop time.
 */
#include "ui/service/api_client.hpp"

#include <gtest/gtest.h>

#include "core/sleep.hpp"
#include "core/spawn.hpp"
#include "core/virtual_loop.hpp"
#include "unit/service/run_task.hpp"
#include "unit/service/service_fakes.hpp"

namespace gbx::ui {
namespace {

using test::failureOf;
using test::runTask;
using test::ScriptedHttpClient;

constexpr const char* kBase = "https://api.example.test";
constexpr const char* kShot = "/home/u/Desktop/Screen Shot 1.png";

// Matches the name exactly, case included, and gives the first hit. The "<absent>" marker tells a
// header that was not set from one set to an empty value.
std::string header(const platform::HttpRequest& request, const std::string& name) {
  for (const auto& [key, value] : request.headers) {
    if (key == name) {
      return value;
    }
  }
  return "<absent>";
}

class ApiClientTest : public ::testing::Test {
 protected:
  // Starts a test signed in and with one readable image, so a test only scripts what differs from
  // a plain upload.
  ApiClientTest() {
    tokens.valid = "tok-1";
    files.files[kShot] = "PNG-BYTES";
  }

  core::VirtualLoop loop;
  test::FakeTokenProvider tokens{loop};
  test::MemoryFileAccess files;
  test::FakeRecompressor recompressor;
  ScriptedHttpClient http;
  // Declared last so that the loop and the fakes it is handed are constructed before it and
  // destroyed after it.
  ApiClient client{http, files, recompressor, tokens, loop, kBase};
};

TEST_F(ApiClientTest, UploadPostsTheFileMetadataAndSourceInThisOrder) {
  http.answers.push_back(ScriptedHttpClient::answer(201, R"({"id":"s1"})"));

  const auto result = runTask(loop, client.uploadScreenshot(kShot));

  // The fake recompressor returns its source unchanged by default, so the size is the nine bytes
  // of PNG-BYTES and the type is the one derived from the .png name.
  EXPECT_EQ(result, (UploadResult{"/api/screenshots", 201, "image/png", 9}));
  ASSERT_EQ(http.requests.size(), 1U);
  const auto& request = http.requests[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.url, "https://api.example.test/api/screenshots");
  EXPECT_EQ(header(request, "Authorization"), "Bearer tok-1");
  EXPECT_EQ(header(request, "Accept"), "application/json");
  // The multipart body brings its own Content-Type with the boundary.
  EXPECT_EQ(header(request, "Content-Type"), "<absent>");
  ASSERT_TRUE(request.multipart.has_value());
  const auto& parts = *request.multipart;
  ASSERT_EQ(parts.size(), 3U);
  EXPECT_EQ(parts[0].name, "screenshots");
  EXPECT_EQ(parts[0].data, "PNG-BYTES");
  EXPECT_EQ(parts[0].fileName, "Screen Shot 1.png");
  EXPECT_EQ(parts[0].contentType, "image/png");
  EXPECT_EQ(parts[1].name, "metadata");
  // Compared as text, so the order of the keys is checked too. The timestamp is the loop's start
  // time, since nothing in this upload makes the virtual clock move.
  EXPECT_EQ(parts[1].data, R"({"timestamp":1700000000000,"source":"desktop_app","page_url":"",)"
                           R"("page_title":"Screenshot","image_url":""})");
  EXPECT_FALSE(parts[1].fileName.has_value());
  EXPECT_FALSE(parts[1].contentType.has_value());
  EXPECT_EQ(parts[2].name, "source");
  EXPECT_EQ(parts[2].data, "desktop_app");
  EXPECT_FALSE(parts[2].fileName.has_value());
}

TEST_F(ApiClientTest, UploadSendsTheRecompressedFileUnderItsNewNameAndType) {
  // The expectations in the lambda run during the upload and show that the recompressor gets the
  // bare file name, not the path. The replacement holds 4 bytes instead of 9, so the 4 in the
  // result proves that the size is taken after recompression.
  recompressor.transform = [](FileObject source) {
    EXPECT_EQ(source.name, "Screen Shot 1.png");
    EXPECT_EQ(source.type, "image/png");
    return FileObject{"WEBP", "Screen Shot 1.webp", "image/webp"};
  };
  http.answers.push_back(ScriptedHttpClient::answer(201));

  const auto result = runTask(loop, client.uploadScreenshot(kShot));

  EXPECT_EQ(result, (UploadResult{"/api/screenshots", 201, "image/webp", 4}));
  const auto& file = (*http.requests.at(0).multipart)[0];
  EXPECT_EQ(file.fileName, "Screen Shot 1.webp");
  EXPECT_EQ(file.contentType, "image/webp");
  EXPECT_EQ(file.data, "WEBP");
}

TEST_F(ApiClientTest, RetryAfterRefreshCarriesTheFirstTimestamp) {
  http.answers.push_back(ScriptedHttpClient::answer(403, "forbidden"));
  http.answers.push_back(ScriptedHttpClient::answer(201));
  tokens.refreshes.push_back("tok-2");
  tokens.refreshDelay = std::chrono::seconds(5);  // the clock moves before the retry

  const auto result = runTask(loop, client.uploadScreenshot(kShot));

  EXPECT_EQ(result.responseStatus, 201);
  // The refresh is the one wait in this test, so exactly its 5000 ms have passed by the end.
  EXPECT_EQ(loop.now(), core::VirtualLoop::kDefaultStartMs + 5000);
  ASSERT_EQ(http.requests.size(), 2U);
  EXPECT_EQ(header(http.requests[1], "Authorization"), "Bearer tok-2");
  const auto first = Json::parse((*http.requests[0].multipart)[1].data);
  const auto second = Json::parse((*http.requests[1].multipart)[1].data);
  EXPECT_EQ(first["timestamp"], core::VirtualLoop::kDefaultStartMs);
  // The retry repeats the metadata of the first attempt. Had it read the clock again, its
  // timestamp would be 5000 higher.
  EXPECT_EQ(second, first);
  EXPECT_EQ((*http.requests[1].multipart)[0].data, "PNG-BYTES");
}

// One retry after 401 or 403, with a refreshed token; nothing else is retried.
// A successful answer's body names its status, so a call's result shows which
// answer it came from.
struct RetryCase {
  // Ends the generated test name, so it must be unique in the table and use only characters that
  // GoogleTest allows in names.
  const char* label;
  // Status and body in the order they are served. List one for each expected request, because the
  // scripted client answers 200 with "{}" once the list runs out and could hide a missing entry.
  std::vector<std::pair<long, std::string>> answers;
  // Tokens handed out by successive refreshes; nullopt is a refresh that yields no token.
  std::vector<std::optional<std::string>> refreshes;
  long okStatus;        // the status of the answer the result came from, or 0 when the call fails
  std::string failure;  // "<prefix> (...)": the text after the operation's prefix
  // Counts the first attempt as well, so 2 means that one retry was sent.
  std::size_t requests;
  int refreshCalls;
};

// ForbiddenThenRefreshedSuccess, for example, meets the 403, refreshes once to tok-2 and gets the
// 201: two requests, one refresh. The 500 and 413 rows offer a token as well, so their zero
// refresh calls show that the client did not ask, not that none was to be had. An empty error body
// is reported as {}.
const RetryCase kRetryCases[] = {
    {"Success", {{200, R"({"answer":200})"}}, {}, 200, "", 1, 0},
    {"ForbiddenThenRefreshedSuccess",
     {{403, R"({"answer":403})"}, {201, R"({"answer":201})"}},
     {"tok-2"},
     201,
     "",
     2,
     1},
    {"UnauthorizedWithoutRefreshReportsFirstAnswer",
     {{401, R"({"error":"expired"})"}},
     {std::nullopt},
     0,
     R"( (401): {"error":"expired"})",
     1,
     1},
    {"RetryFailureReportsTheRetry", {{401, "first"}, {500, "second"}}, {"tok-2"}, 0, " (500): second", 2, 1},
    {"SecondForbiddenIsNotRetriedAgain", {{403, "a"}, {403, "b"}}, {"tok-2", "tok-3"}, 0, " (403): b", 2, 1},
    {"ServerErrorIsNotRetried", {{500, ""}}, {"tok-2"}, 0, " (500): {}", 1, 0},
    {"TooLargeIsNotRetried", {{413, "too large"}}, {"tok-2"}, 0, " (413): too large", 1, 0},
    {"RedirectStatusIsAFailure", {{302, ""}}, {}, 0, " (302): {}", 1, 0},
};

enum class Operation { Upload, SubscriptionStatus };

class ApiClientRetryTest : public ApiClientTest,
                           public ::testing::WithParamInterface<std::tuple<Operation, RetryCase>> {};

TEST_P(ApiClientRetryTest, RefreshesOnceOnlyAfter401Or403) {
  const auto& [operation, c] = GetParam();
  for (const auto& [status, body] : c.answers) {
    http.answers.push_back(ScriptedHttpClient::answer(status, body));
  }
  tokens.refreshes.assign(c.refreshes.begin(), c.refreshes.end());

  // These starting values let one set of expectations serve both outcomes: a success leaves
  // failure empty, and an exception leaves okStatus at 0.
  long okStatus = 0;
  std::string failure;
  std::string prefix;
  if (operation == Operation::Upload) {
    prefix = "API upload failed";
    try {
      okStatus = runTask(loop, client.uploadScreenshot(kShot)).responseStatus;
    } catch (const std::exception& e) {
      failure = e.what();
    }
  } else {
    prefix = "Subscription status failed";
    try {
      // This call returns the parsed body and not the HTTP status, so the status is read from the
      // body's "answer" entry: {"answer":201} gives 201.
      okStatus = runTask(loop, client.getSubscriptionStatus()).value("answer", 0L);
    } catch (const std::exception& e) {
      failure = e.what();
    }
  }

  EXPECT_EQ(okStatus, c.okStatus);
  // The row text " (500): second" becomes "API upload failed (500): second" for an upload and
  // "Subscription status failed (500): second" for a status query.
  EXPECT_EQ(failure, c.failure.empty() ? "" : prefix + c.failure);
  EXPECT_EQ(http.requests.size(), c.requests);
  EXPECT_EQ(tokens.refreshCalls, c.refreshCalls);
  // Each row with two requests scripts tok-2 as its first refresh, so the retry must carry that
  // token and not the refused tok-1.
  if (c.requests == 2) {
    EXPECT_EQ(header(http.requests[1], "Authorization"), "Bearer tok-2");
  }
}

// Combines both operations with the eight rows into sixteen tests, with names such as
// Upload_Success and Status_Success.
INSTANTIATE_TEST_SUITE_P(Cases, ApiClientRetryTest,
                         ::testing::Combine(::testing::Values(Operation::Upload,
                                                              Operation::SubscriptionStatus),
                                            ::testing::ValuesIn(kRetryCases)),
                         [](const auto& p) {
                           return std::string(std::get<0>(p.param) == Operation::Upload ? "Upload_"
                                                                                        : "Status_") +
                                  std::get<1>(p.param).label;
                         });

TEST_F(ApiClientTest, SignedOutFailsBeforeReadingOrSending) {
  tokens.valid.reset();
  EXPECT_EQ(failureOf(loop, client.uploadScreenshot(kShot)), "Not authenticated");
  EXPECT_EQ(failureOf(loop, client.getSubscriptionStatus()), "Not authenticated");
  // With no read and no recompression recorded, the token must have been asked for before the file
  // was touched.
  EXPECT_EQ(files.reads, 0);
  EXPECT_TRUE(recompressor.seen.empty());
  EXPECT_TRUE(http.requests.empty());
}

TEST_F(ApiClientTest, NonImageNameIsRefusedByTheCodecAndNothingIsSent) {
  files.files["/home/u/Desktop/notes.txt"] = "hello";

  EXPECT_EQ(failureOf(loop, client.uploadScreenshot("/home/u/Desktop/notes.txt")),
            "The file given is not an image");
  // The client does not judge the type itself: the .txt file reaches the recompressor as
  // application/octet-stream, and the error text comes from there.
  ASSERT_EQ(recompressor.seen.size(), 1U);
  EXPECT_EQ(recompressor.seen[0].type, "application/octet-stream");
  EXPECT_TRUE(http.requests.empty());
}

TEST_F(ApiClientTest, FileAndTransportErrorsPassThroughUnchanged) {
  // The fake fails each read with this text whatever the path is. The text has to come out as it
  // is, without the "API upload failed" prefix that status failures get.
  files.readError = "path not allowed: /etc/passwd";
  EXPECT_EQ(failureOf(loop, client.uploadScreenshot("/etc/passwd")), "path not allowed: /etc/passwd");
  EXPECT_TRUE(http.requests.empty());

  // An empty readError lets reads succeed again, so the next upload gets as far as sending.
  files.readError.clear();
  http.answers.push_back(std::unexpected(std::string("Couldn't connect to server")));
  EXPECT_EQ(failureOf(loop, client.uploadScreenshot(kShot)), "Couldn't connect to server");
  http.answers.push_back(std::unexpected(std::string("Couldn't resolve host name")));
  EXPECT_EQ(failureOf(loop, client.getSubscriptionStatus()), "Couldn't resolve host name");
  // One request for the upload and one for the status query: a transport failure is not retried
  // and does not cause a refresh.
  EXPECT_EQ(http.requests.size(), 2U);
  EXPECT_EQ(tokens.refreshCalls, 0);
}

TEST_F(ApiClientTest, TransportFailureOfTheRetryPassesThrough) {
  // The 401 leads to a refresh and a second send. The caller sees the error of that second send,
  // not the 401 before it.
  http.answers.push_back(ScriptedHttpClient::answer(401));
  http.answers.push_back(std::unexpected(std::string("Operation timed out")));
  tokens.refreshes.push_back("tok-2");
  EXPECT_EQ(failureOf(loop, client.uploadScreenshot(kShot)), "Operation timed out");
}

TEST_F(ApiClientTest, ErrorBodyThatIsNotUtf8IsQuotedAsText) {
  // The byte FF cannot occur in UTF-8, so it is replaced by U+FFFD, which is EF BF BD in UTF-8.
  // The text around it is kept.
  http.answers.push_back(ScriptedHttpClient::answer(502, "bad \xFF gateway"));
  EXPECT_EQ(failureOf(loop, client.uploadScreenshot(kShot)),
            "API upload failed (502): bad \xEF\xBF\xBD gateway");
}

TEST_F(ApiClientTest, SubscriptionStatusGivesTheParsedRecord) {
  http.answers.push_back(
      ScriptedHttpClient::answer(200, R"({"email":null,"subscription":{"can_upload":false}})"));

  const auto status = runTask(loop, client.getSubscriptionStatus());

  // The record comes back as parsed, with the null email kept as an entry.
  EXPECT_EQ(status, Json::parse(R"({"email":null,"subscription":{"can_upload":false}})"));
  ASSERT_EQ(http.requests.size(), 1U);
  const auto& request = http.requests[0];
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.url, "https://api.example.test/api/subscription/status");
  EXPECT_EQ(header(request, "Authorization"), "Bearer tok-1");
  EXPECT_EQ(header(request, "Accept"), "application/json");
  EXPECT_TRUE(request.body.empty());
  EXPECT_FALSE(request.multipart.has_value());
}

TEST_F(ApiClientTest, SubscriptionBodyThatIsNotJsonFailsWithTheParserError) {
  http.answers.push_back(ScriptedHttpClient::answer(200, "<html>"));
  // A 200 does not settle the outcome, since the body must still parse. The parser's exception
  // keeps its own type on the way out.
  EXPECT_THROW(runTask(loop, client.getSubscriptionStatus()), Json::parse_error);
}

TEST_F(ApiClientTest, SendLogPostsTheRecordAsJson) {
  // OrderedJson keeps the order of insertion, so "b" stays ahead of "a" in the body; a type that
  // sorts its keys would swap them.
  OrderedJson payload = OrderedJson::object();
  payload["b"] = 1;
  payload["a"] = "ü";

  // The token comes with the call, so the request carries tok-9 although the provider would give
  // tok-1.
  const auto answer = runTask(loop, client.sendLog({"tok-9", payload}));

  ASSERT_TRUE(answer.has_value());
  const auto& request = http.requests.at(0);
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.url, "https://api.example.test/api/logs");
  EXPECT_EQ(header(request, "Authorization"), "Bearer tok-9");
  EXPECT_EQ(header(request, "Content-Type"), "application/json");
  EXPECT_EQ(header(request, "Accept"), "application/json");
  EXPECT_EQ(request.body, R"({"b":1,"a":"ü"})");
}

TEST_F(ApiClientTest, SingleRequestsHandTransportFailuresBack) {
  http.answers.push_back(std::unexpected(std::string("Couldn't connect to server")));
  // Unlike getSubscriptionStatus, which throws this text, the single request returns it as the
  // error of its result.
  const auto answer = runTask(loop, client.fetchSubscriptionStatus("tok-1"));
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), "Couldn't connect to server");
}

// Takes a second of the loop's time per file and notes how many run at once.
class SlowRecompressor final : public Recompressor {
 public:
  explicit SlowRecompressor(core::EventLoop& loop) : loop_(loop) {}
  int running = 0;
  int mostAtOnce = 0;
  std::vector<std::string> order;

  core::Task<FileObject> recompressForUpload(FileObject source) override {
    order.push_back(source.name);
    // Raised before the wait and lowered after it, so two overlapping calls would bring running to
    // 2 and leave that in mostAtOnce.
    mostAtOnce = std::max(mostAtOnce, ++running);
    co_await core::sleep(loop_, std::chrono::seconds(1));
    --running;
    co_return source;
  }

 private:
  core::EventLoop& loop_;
};

// Holds every answer back until the test lets it go, so sends can be seen overlapping.
class HeldHttpClient final : public platform::HttpClient {
 public:
  explicit HeldHttpClient(core::EventLoop& loop) : loop_(loop) {}
  int started = 0;
  core::Task<std::expected<platform::HttpResponse, std::string>> send(platform::HttpRequest) override {
    // Counted before the wait, so a send shows here ten seconds before its answer arrives.
    ++started;
    co_await core::sleep(loop_, std::chrono::seconds(10));
    co_return ScriptedHttpClient::answer(201, "{}");
  }

 private:
  core::EventLoop& loop_;
};

TEST(ApiClientPreparing, OneFileIsReadAndRecompressedAtATimeInOrderWhileSendsOverlap) {
  core::VirtualLoop loop;
  test::FakeTokenProvider tokens{loop};
  tokens.valid = "tok-1";
  test::MemoryFileAccess files;
  SlowRecompressor recompressor{loop};
  HeldHttpClient http{loop};
  ApiClient client{http, files, recompressor, tokens, loop, kBase};
  int done = 0;
  for (const char* name : {"a.png", "b.png", "c.png"}) {
    const std::string path = std::string("/home/u/Desktop/") + name;
    files.files[path] = "PNG";
    // Spawning starts an upload without waiting for its end, so all three are under way together.
    // The lambda takes its values as parameters because those are kept in the coroutine frame,
    // while captures would be lost with the temporary lambda. The counter is passed by reference
    // and must outlive the tasks.
    core::spawn([](ApiClient& c, std::string p, int& finished) -> core::Task<void> {
      (void)co_await c.uploadScreenshot(std::move(p));
      ++finished;
    }(client, path, done));
  }
  // The recompressions take a second each, one after another, and end at 1, 2 and 3 seconds, each
  // followed by its send. The answers are due ten seconds later, at 11, 12 and 13 seconds, so none
  // has come by now and all have after the next advance.
  loop.advance(std::chrono::milliseconds(3000));
  EXPECT_EQ(recompressor.mostAtOnce, 1);
  EXPECT_EQ(recompressor.order, (std::vector<std::string>{"a.png", "b.png", "c.png"}));
  EXPECT_EQ(http.started, 3) << "each send starts once its file is ready, before the earlier answers";
  EXPECT_EQ(done, 0);
  loop.advance(std::chrono::milliseconds(10'000));
  EXPECT_EQ(done, 3);
}

}  // namespace
}  // namespace gbx::ui
