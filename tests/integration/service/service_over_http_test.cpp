// The API client and error telemetry over real HTTP: the curl facility, scoped to
// the API's URLs, against the fake Glimmerbox API on loopback.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "core/named_error.hpp"
#include "core/virtual_loop.hpp"
#include "core/worker_pool.hpp"
#include "platform/files/disk_file_access.hpp"
#include "platform/http/curl_http_client.hpp"
#include "platform/http/curl_network.hpp"
#include "support/fake_api_service.hpp"
#include "support/temp_dir.hpp"
#include "ui/service/api_client.hpp"
#include "ui/service/telemetry.hpp"
#include "unit/service/run_task.hpp"
#include "unit/service/service_fakes.hpp"

namespace gbx::ui {
namespace {

namespace fs = std::filesystem;
using test::failureOf;
using test::runTask;

// Passes requests on and counts the answers, so a test can wait for a send that
// nobody awaits.
class CountingHttpClient final : public platform::HttpClient {
 public:
  // Keeps a reference, so the inner client must outlive this one; the fixture declares curl before
  // http for that reason.
  explicit CountingHttpClient(platform::HttpClient& inner) : inner_(inner) {}
  // Counts failed sends as well as answers, since both come back as a result: the test with the
  // stopped service waits for it to reach 2.
  int completed = 0;

  core::Task<std::expected<platform::HttpResponse, std::string>> send(
      platform::HttpRequest request) override {
    auto result = co_await inner_.send(std::move(request));
    // Counted before the result reaches the caller, so a test that sees the new count cannot yet
    // rely on the caller having dealt with the answer.
    ++completed;
    co_return result;
  }

 private:
  platform::HttpClient& inner_;
};

// Joins the real parts from the API client down to curl and the disk, and fakes the tokens, the
// recompressor and the service at the far end. Requests pass from api through the counting http to
// curl and over loopback to service. Members refer to those declared above them, so their order
// has to stay: the service must have its base URL before curl's scope and the client are built
// from it.
class ServiceOverHttpTest : public ::testing::Test {
 protected:
  ServiceOverHttpTest() {
    fs::create_directories(desktop);
    tokens.valid = "tok-1";
    // The service accepts both tokens while the client starts with tok-1. A test makes a refresh
    // succeed by queuing tok-2, and gets a 401 by switching to a token not in this list.
    service.setValidTokens({"tok-1", "tok-2"});
  }

  std::string putOnDesktop(const std::string& name, const std::string& bytes) {
    return test::writeFile(desktop / name, bytes).string();
  }

  test::TempDir home;
  fs::path desktop = home / "Desktop";
  core::VirtualLoop loop;
  core::WorkerPool pool{1};
  test::FakeApiService service;
  platform::CurlNetwork network;
  platform::CurlHttpClient curl{network, loop, platform::UrlScope::apiPatterns(service.baseUrl())};
  CountingHttpClient http{curl};
  platform::DiskFileAccess files{platform::PathScope({desktop}), pool, loop};
  test::FakeRecompressor recompressor;
  test::FakeTokenProvider tokens{loop};
  ApiClient api{http, files, recompressor, tokens, loop, service.baseUrl()};
  std::ostringstream consoleText;
  core::Console console{consoleText};
  ReportContext state{"dashboard", true};
  // The state is fetched through a callback, so a report carries the view and sign-in state as
  // they are when Telemetry asks for them, not as they were at construction.
  Telemetry telemetry{api, tokens, [this] { return state; }, "app_loyw3v28_test", console};
};

TEST_F(ServiceOverHttpTest, UploadCarriesTheDesktopFileMetadataAndSource) {
  // The explicit length keeps the two NUL bytes: 8 bytes of signature, 2 NULs and the 6 letters of
  // "binary" make 16. An upload that treated the content as a C string would lose the end.
  const std::string png("\x89PNG\r\n\x1a\n\0\0binary", 16);
  const auto path = putOnDesktop("Screen Shot 1.png", png);

  const auto result = runTask(loop, api.uploadScreenshot(path));

  EXPECT_EQ(result, (UploadResult{"/api/screenshots", 201, "image/png", png.size()}));
  const auto uploads = service.requestsTo("/api/screenshots");
  ASSERT_EQ(uploads.size(), 1U);
  EXPECT_EQ(uploads[0].authorization, "Bearer tok-1");
  EXPECT_EQ(uploads[0].accept, "application/json");
  EXPECT_TRUE(uploads[0].contentType.starts_with("multipart/form-data; boundary=")) << uploads[0].contentType;
  const auto& parts = uploads[0].parts;
  ASSERT_EQ(parts.size(), 3U);
  EXPECT_EQ(parts[0].name, "screenshots");
  EXPECT_EQ(parts[0].fileName, "Screen Shot 1.png");
  EXPECT_EQ(parts[0].contentType, "image/png");
  EXPECT_EQ(parts[0].bytes, png);
  EXPECT_EQ(parts[1].name, "metadata");
  EXPECT_EQ(parts[1].fileName, std::nullopt);
  // Compared as text, so the order of the keys is fixed as well as their values. The timestamp can
  // be exact because it comes from the virtual loop's clock, not from the system's.
  EXPECT_EQ(parts[1].bytes, R"({"timestamp":1700000000000,"source":"desktop_app","page_url":"",)"
                            R"("page_title":"Screenshot","image_url":""})");
  EXPECT_EQ(parts[2].name, "source");
  EXPECT_EQ(parts[2].bytes, "desktop_app");
}

// The scripted 403 is used up by the first attempt, so the retry with the refreshed token meets
// the service's normal answer, 201.
TEST_F(ServiceOverHttpTest, RetryAfter403KeepsTheFirstTimestamp) {
  const auto path = putOnDesktop("shot.png", "png");
  service.scriptAnswer("/api/screenshots", {403, R"({"error":"forbidden"})"});
  tokens.refreshes.push_back("tok-2");
  // Three seconds of virtual time, to set the two attempts apart: with no delay, a timestamp taken
  // again for the retry could equal the first and the test would prove nothing.
  tokens.refreshDelay = std::chrono::seconds(3);

  const auto result = runTask(loop, api.uploadScreenshot(path));

  EXPECT_EQ(result.responseStatus, 201);
  EXPECT_GE(loop.now(), core::VirtualLoop::kDefaultStartMs + 3000);
  const auto uploads = service.requestsTo("/api/screenshots");
  ASSERT_EQ(uploads.size(), 2U);
  EXPECT_EQ(uploads[1].authorization, "Bearer tok-2");
  const auto first = Json::parse(uploads[0].parts.at(1).bytes);
  EXPECT_EQ(first["timestamp"], core::VirtualLoop::kDefaultStartMs);
  // With a start of 1700000000000 the retry leaves at 1700000003000 or later, yet its metadata
  // still carries the start: the record describes the screenshot, not the attempt.
  EXPECT_EQ(Json::parse(uploads[1].parts.at(1).bytes), first);
}

TEST_F(ServiceOverHttpTest, UnsuccessfulAnswersGiveTheirStatusAndBody) {
  const auto path = putOnDesktop("shot.png", "png");

  // An unknown token with no refresh possible: the first answer is reported.
  tokens.valid = "tok-unknown";
  EXPECT_EQ(failureOf(loop, api.uploadScreenshot(path)),
            R"(API upload failed (401): {"error":"invalid_token"})");
  // A refresh was tried and gave nothing, because no token is queued in tokens.refreshes.
  EXPECT_EQ(tokens.refreshCalls, 1);

  // A server error is not retried, and an empty body reads "{}".
  tokens.valid = "tok-1";
  service.scriptAnswer("/api/screenshots", {500, ""});
  EXPECT_EQ(failureOf(loop, api.uploadScreenshot(path)), "API upload failed (500): {}");
  EXPECT_EQ(tokens.refreshCalls, 1);
  // One request for the 401 and one for the 500: neither was sent again.
  EXPECT_EQ(service.requestsTo("/api/screenshots").size(), 2U);
}

// Other tests upload the bytes "png", which are no real image either, so it is the file's name
// that fails here. The failure comes before anything is sent.
TEST_F(ServiceOverHttpTest, NonImageNameFailsWithTheCodecTextAndSendsNothing) {
  const auto path = putOnDesktop("notes.txt", "not an image");
  EXPECT_EQ(failureOf(loop, api.uploadScreenshot(path)), "The file given is not an image");
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(ServiceOverHttpTest, RenamedResultIsWhatTheMultipartCarries) {
  const auto path = putOnDesktop("Screen Shot 1.png", "large png");
  recompressor.transform = [](const FileObject&) {
    return FileObject{"webp", "Screen Shot 1.webp", "image/webp"};
  };

  const auto result = runTask(loop, api.uploadScreenshot(path));

  // The type and size reported are those of the converted file: 4 bytes of "webp", not the 9 bytes
  // of "large png" on disk.
  EXPECT_EQ(result, (UploadResult{"/api/screenshots", 201, "image/webp", 4}));
  const auto uploads = service.requestsTo("/api/screenshots");
  ASSERT_EQ(uploads.size(), 1U);
  EXPECT_EQ(uploads[0].parts.at(0).fileName, "Screen Shot 1.webp");
  EXPECT_EQ(uploads[0].parts.at(0).contentType, "image/webp");
  EXPECT_EQ(uploads[0].parts.at(0).bytes, "webp");
}

TEST_F(ServiceOverHttpTest, UnusualFileNamesArriveIntact) {
  // Quotes, backslashes, semicolons and line breaks have a meaning in a multipart header, so a
  // name written there unescaped would be cut short or split the header. The percent sign shows
  // that the escaping itself can be undone without changing the name.
  const std::string names[] = {
      "Screen Shot 2024-01-01 at 10.00.00.png",
      "say \"cheese\".png",
      "Bildschirmfoto \xE2\x80\x93 \xC3\x9C \xE6\x88\xAA\xE5\x9B\xBE.png",
      "back\\slash 100% semi;colon=equals.png",
      "'single' & <angle>.png",
      "line\nbreak and\rreturn.png",
  };
  for (const auto& name : names) {
    runTask(loop, api.uploadScreenshot(putOnDesktop(name, "png")));
    // The service keeps the requests of earlier rounds, so the newest is the one to look at.
    EXPECT_EQ(service.requestsTo("/api/screenshots").back().parts.at(0).fileName, name);
  }
}

TEST_F(ServiceOverHttpTest, SignedOutSendsNoRequest) {
  tokens.valid.reset();
  // The file exists and is readable, so the missing token is the sole reason for the failure.
  const auto path = putOnDesktop("shot.png", "png");
  EXPECT_EQ(failureOf(loop, api.uploadScreenshot(path)), "Not authenticated");
  EXPECT_EQ(failureOf(loop, api.getSubscriptionStatus()), "Not authenticated");
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(ServiceOverHttpTest, FileOutsideTheDesktopIsNotRead) {
  test::writeFile(home / "secret.png", "secret");
  // Begins with the Desktop folder's path but leads out of it. The file layer's refusal reaches
  // the caller unchanged, without an upload prefix.
  const auto path = (desktop / ".." / "secret.png").string();
  EXPECT_EQ(failureOf(loop, api.uploadScreenshot(path)), "path not allowed: " + path);
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(ServiceOverHttpTest, SubscriptionStatusIsTheServiceRecord) {
  auto record = test::defaultSubscriptionStatus();
  // Differs from the default record, so the comparison fails if the service's stored record is not
  // what comes back.
  record["subscription"]["can_upload"] = false;
  service.setSubscriptionStatus(record);

  EXPECT_EQ(runTask(loop, api.getSubscriptionStatus()), record);

  tokens.valid = "tok-unknown";
  tokens.refreshes.push_back("tok-2");
  EXPECT_EQ(runTask(loop, api.getSubscriptionStatus()), record);
  const auto requests = service.requestsTo("/api/subscription/status");
  // One request from the first call and two from the second: tok-unknown gets a 401, then the
  // refreshed tok-2 is accepted. Index 2 is therefore the retry.
  ASSERT_EQ(requests.size(), 3U);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].accept, "application/json");
  EXPECT_EQ(requests[2].authorization, "Bearer tok-2");
}

TEST_F(ServiceOverHttpTest, RequestsLeaveNeverTheApiScope) {
  // The same host and port under another path: the scope is built from the API's own URL patterns,
  // so a matching origin is not enough. The shared curl client refuses the URL, and the service
  // sees no request.
  ApiClient stray{http, files, recompressor, tokens, loop, service.baseUrl() + "/other"};
  const auto path = putOnDesktop("shot.png", "png");
  EXPECT_EQ(failureOf(loop, stray.uploadScreenshot(path)),
            platform::outOfScopeText(service.baseUrl() + "/other/api/screenshots"));
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(ServiceOverHttpTest, ReportsReachTheLogEndpoint) {
  // The three reports give the error in the three ways tested here: as an exception, not at all,
  // and as a string. Nobody awaits them, hence the wait for three completed sends.
  telemetry.reportAppError(
      "sign_in_email_failed",
      std::make_exception_ptr(core::NamedError("AuthApiError", "Invalid login credentials")),
      OrderedJson{{"email", "a@b.c"}});
  telemetry.reportAppError("auth_callback_failed", {},
                           OrderedJson{{"callbackUrl", "http://127.0.0.1:38965/auth/callback"}});
  telemetry.reportAppError("upload_failed", std::string("boom"), OrderedJson{{"error_message", "replaced"}});
  ASSERT_TRUE(loop.runUntil([&] { return http.completed == 3; }));

  const auto logs = service.requestsTo("/api/logs");
  ASSERT_EQ(logs.size(), 3U);
  // The sends are independent of one another, so they may arrive in another order than they were
  // reported; the records are looked up by event name instead of position.
  std::map<std::string, OrderedJson> byName;
  for (const auto& log : logs) {
    EXPECT_EQ(log.contentType, "application/json");
    EXPECT_EQ(log.authorization, "Bearer tok-1");
    auto record = OrderedJson::parse(log.body);
    EXPECT_FALSE(record.contains("session_id"));
    // The ordered JSON type keeps the keys as they arrived, so this also checks that platform and
    // event_type come first.
    EXPECT_TRUE(record.dump().starts_with(R"({"platform":"desktop_app","event_type":"error",)")) << record;
    byName[record["event_name"]] = record;
  }
  EXPECT_EQ(byName["sign_in_email_failed"]["event_data"].dump(),
            R"({"error_name":"AuthApiError","error_message":"Invalid login credentials","error_stack":"",)"
            R"("email":"a@b.c"})");
  // With no error given, the message is the string "null", and there is no error_name or
  // error_stack; the exception above yields both.
  EXPECT_EQ(byName["auth_callback_failed"]["event_data"].dump(),
            R"({"error_message":"null","callbackUrl":"http://127.0.0.1:38965/auth/callback"})");
  // Extra fields are applied after those taken from the error, so an extra error_message replaces
  // "boom" and does not appear beside it.
  EXPECT_EQ(byName["upload_failed"]["event_data"].dump(), R"({"error_message":"replaced"})");
  EXPECT_EQ(byName["upload_failed"]["metadata"].dump(),
            R"({"app_session_id":"app_loyw3v28_test","active_view":"dashboard","is_authenticated":true})");
}

TEST_F(ServiceOverHttpTest, SignedOutReportSendsNothing) {
  tokens.valid.reset();
  telemetry.reportAppError("init_failed", std::string("boom"));
  // No send will complete here, so there is no count to wait for; running the loop until it is
  // idle gives a stray request its chance to show.
  loop.runUntilIdle();
  EXPECT_TRUE(service.requests().empty());
  EXPECT_EQ(consoleText.str(), "");
}

TEST_F(ServiceOverHttpTest, RefusedRecordWarnsOnTheConsole) {
  tokens.valid = "tok-unknown";
  AppErrorEvent event;
  event.eventName = "init_failed";
  EXPECT_FALSE(runTask(loop, telemetry.logAppError(event)));
  // The body is put into the line as a JSON string, not as an object, so its quotes are escaped
  // once in the output and once more in this literal.
  EXPECT_EQ(consoleText.str(),
            "[glimmerbox] failed to send app error log "
            "{\"status\":401,\"body\":\"{\\\"error\\\":\\\"invalid_token\\\"}\"}\n");
  EXPECT_EQ(service.requestsTo("/api/logs").size(), 1U);
}

TEST_F(ServiceOverHttpTest, UnreachableServiceGivesFalseWithoutFurtherReports) {
  // With the service stopped there is no HTTP status, just a transport error. Unlike the 401
  // above, it leaves the console empty.
  service.stop();
  AppErrorEvent event;
  event.eventName = "init_failed";
  EXPECT_FALSE(runTask(loop, telemetry.logAppError(event)));

  telemetry.reportAppError("upload_failed", std::string("boom"));
  ASSERT_TRUE(loop.runUntil([&] { return http.completed == 2; }));
  // The count rises before Telemetry has handled the failure, so the loop is run on until idle; a
  // further report would otherwise start after the checks and go unnoticed.
  loop.runUntilIdle();
  EXPECT_EQ(tokens.validCalls, 2);  // one per report: the failure raised no report of its own
  EXPECT_EQ(http.completed, 2);
  EXPECT_EQ(consoleText.str(), "");
}

}  // namespace
}  // namespace gbx::ui
