/*
 * Checks how an application error is flattened into JSON fields, built into a log record and
 * posted through an ApiClient that runs on the scripted HTTP client. logAppError gives a task that
 * yields whether the record was accepted. reportAppError returns at once and leaves the sending to
 * the loop, so a test has to run the loop before it looks at the requests. Failures end in false
 * or a console line and not in another report. Records are mostly compared as text, which makes
 * key order part of what is checked.
 */
#include "ui/service/telemetry.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "core/named_error.hpp"
#include "core/virtual_loop.hpp"
#include "unit/service/run_task.hpp"
#include "unit/service/service_fakes.hpp"

namespace gbx::ui {
namespace {

using test::runTask;
using test::ScriptedHttpClient;

// Makes an exception_ptr without a throw at the call site, so the cases fit in a table. The
// parameter is taken by value, so a string literal is stored as a const char*.
template <typename E>
std::exception_ptr thrown(E error) {
  return std::make_exception_ptr(std::move(error));
}

TEST(DescribeError, FlattensEachKindOfValue) {
  // An empty value and a null exception_ptr both read "null". Exceptions give a name, a message
  // and an empty stack, with the C++ type as the name unless a NamedError brings its own. Thrown
  // text gives just a message, and a value that is neither, such as 42, becomes "unknown error".
  const std::pair<ReportedError, const char*> cases[] = {
      {ReportedError{}, R"({"error_message":"null"})"},
      {std::exception_ptr{}, R"({"error_message":"null"})"},
      {std::string("boom"), R"({"error_message":"boom"})"},
      {thrown(core::NamedError("AuthApiError", "Invalid login credentials")),
       R"({"error_name":"AuthApiError","error_message":"Invalid login credentials","error_stack":""})"},
      {thrown(std::runtime_error("API upload failed (500): {}")),
       R"({"error_name":"std::runtime_error","error_message":"API upload failed (500): {}","error_stack":""})"},
      {thrown(std::invalid_argument("bad")),
       R"({"error_name":"std::invalid_argument","error_message":"bad","error_stack":""})"},
      {thrown(std::string("thrown text")), R"({"error_message":"thrown text"})"},
      {thrown("thrown literal"), R"({"error_message":"thrown literal"})"},
      {thrown(42), R"({"error_message":"unknown error"})"},
  };
  for (const auto& [error, fields] : cases) {
    EXPECT_EQ(describeError(error).dump(), fields);
  }
}

TEST(LogRecord, KeepsKeyOrderAndLeavesOutAMissingSessionId) {
  AppErrorEvent event;
  event.eventName = "upload_failed";
  event.eventData["filePath"] = "/d/a.png";
  event.metadata["endpoint"] = "/api/screenshots";
  EXPECT_EQ(logRecord(event).dump(),
            R"({"platform":"desktop_app","event_type":"error","event_name":"upload_failed",)"
            R"("event_data":{"filePath":"/d/a.png"},"metadata":{"endpoint":"/api/screenshots"}})");

  // An empty type falls back to "error" and null data to an empty object, so these keys are
  // present in the record either way. The session id has no such default and appears only once it
  // is set.
  event.eventType = "";
  event.eventData = nullptr;
  event.metadata = nullptr;
  event.sessionId = "s-1";
  EXPECT_EQ(logRecord(event).dump(),
            R"({"platform":"desktop_app","event_type":"error","event_name":"upload_failed",)"
            R"("event_data":{},"metadata":{},"session_id":"s-1"})");

  event.eventType = "warning";
  EXPECT_EQ(logRecord(event)["event_type"], "warning");
}

class TelemetryTest : public ::testing::Test {
 protected:
  TelemetryTest() { tokens.valid = "tok-1"; }

  // The records sent so far, parsed.
  std::vector<OrderedJson> sent() const {
    std::vector<OrderedJson> records;
    for (const auto& request : http.requests) {
      records.push_back(OrderedJson::parse(request.body));
    }
    return records;
  }

  core::VirtualLoop loop;
  test::FakeTokenProvider tokens{loop};
  test::MemoryFileAccess files;
  test::FakeRecompressor recompressor;
  ScriptedHttpClient http;
  ApiClient api{http, files, recompressor, tokens, loop, "https://api.example.test"};
  ReportContext state{"dashboard", true};
  std::ostringstream consoleText;
  core::Console console{consoleText};
  // The callback captures the fixture and reads state when it is called, so a test can change
  // state between reports. The member comes last because it is handed the ones above it.
  Telemetry telemetry{api, tokens, [this] { return state; }, "app_loyw3v28_abc", console};
};

TEST_F(TelemetryTest, LogAppErrorPostsTheRecordAndReportsAcceptance) {
  AppErrorEvent event;
  event.eventName = "init_failed";

  EXPECT_TRUE(runTask(loop, telemetry.logAppError(event)));

  ASSERT_EQ(http.requests.size(), 1U);
  EXPECT_EQ(http.requests[0].url, "https://api.example.test/api/logs");
  // The event goes out as given, with empty metadata; the session id and view are added by
  // reportAppError, not here.
  EXPECT_EQ(http.requests[0].body,
            R"({"platform":"desktop_app","event_type":"error","event_name":"init_failed",)"
            R"("event_data":{},"metadata":{}})");
  EXPECT_EQ(consoleText.str(), "");
}

TEST_F(TelemetryTest, RefusedRecordWarnsOnceWithStatusAndBodyAndIsNotRetried) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"error":"invalid_token"})", R"({"error":"invalid_token"})"},
      {"", "{}"},
  };
  for (const auto& [body, shown] : cases) {
    // Both rounds run on one fixture, so the requests and console text of the first must be
    // cleared before the second is counted.
    http.requests.clear();
    consoleText.str("");
    http.answers.push_back(ScriptedHttpClient::answer(401, body));
    // A token is on offer, yet one request and no refresh are expected: log posts do not get the
    // retry that uploads get after a 401.
    tokens.refreshes.push_back("tok-2");
    AppErrorEvent event;
    event.eventName = "init_failed";

    EXPECT_FALSE(runTask(loop, telemetry.logAppError(event)));

    EXPECT_EQ(http.requests.size(), 1U);
    EXPECT_EQ(tokens.refreshCalls, 0);
    // The body is written as a JSON string, so quotes inside it are escaped, and an empty body
    // shows as "{}".
    EXPECT_EQ(consoleText.str(), "[glimmerbox] failed to send app error log {\"status\":401,\"body\":" +
                                     Json(shown).dump() + "}\n");
  }
}

TEST_F(TelemetryTest, NothingIsSentWithoutTokenOrName) {
  AppErrorEvent unnamed;
  EXPECT_FALSE(runTask(loop, telemetry.logAppError(unnamed)));

  tokens.valid.reset();
  AppErrorEvent named;
  named.eventName = "init_failed";
  EXPECT_FALSE(runTask(loop, telemetry.logAppError(named)));

  tokens.valid = "tok-1";
  // The provider now throws instead of giving no token. runTask would rethrow an exception that
  // escaped, so getting false shows that logAppError catches it.
  tokens.throwOnValid = true;
  EXPECT_FALSE(runTask(loop, telemetry.logAppError(named)));

  EXPECT_TRUE(http.requests.empty());
  EXPECT_EQ(consoleText.str(), "");
}

TEST_F(TelemetryTest, UnreachableServiceGivesFalseQuietly) {
  http.answers.push_back(std::unexpected(std::string("Couldn't connect to server")));
  AppErrorEvent event;
  event.eventName = "init_failed";
  EXPECT_FALSE(runTask(loop, telemetry.logAppError(event)));
  // Only an answer that refuses the record is worth a console line; a transport failure leaves the
  // console empty.
  EXPECT_EQ(consoleText.str(), "");
}

TEST_F(TelemetryTest, ReportCarriesErrorFieldsExtraDataAndStateAtReportTime) {
  OrderedJson extraData = OrderedJson::object();
  extraData["filePath"] = "/d/a.png";
  extraData["source"] = "watcher";
  OrderedJson extraMetadata = OrderedJson::object();
  extraMetadata["endpoint"] = "/api/screenshots";

  telemetry.reportAppError("upload_failed",
                           std::make_exception_ptr(std::runtime_error("API upload failed (500): {}")),
                           extraData, extraMetadata);
  state = {"settings", false};  // read when reported, not when sent
  // reportAppError returns nothing to wait for, so the loop is run until no work is left.
  loop.runUntilIdle();

  ASSERT_EQ(http.requests.size(), 1U);
  // The error's fields come first and the caller's entries follow; metadata likewise starts with
  // the session id and state. The view is still "dashboard" although state had changed before the
  // loop ran.
  EXPECT_EQ(
      http.requests[0].body,
      R"({"platform":"desktop_app","event_type":"error","event_name":"upload_failed","event_data":)"
      R"({"error_name":"std::runtime_error","error_message":"API upload failed (500): {}","error_stack":"",)"
      R"("filePath":"/d/a.png","source":"watcher"},"metadata":{"app_session_id":"app_loyw3v28_abc",)"
      R"("active_view":"dashboard","is_authenticated":true,"endpoint":"/api/screenshots"}})");
}

TEST_F(TelemetryTest, ExtraEntriesReplaceFieldsOfTheSameNameInPlace) {
  // An extra entry whose key is already there takes over the value but keeps the position, so
  // active_view stays between its neighbours. A new key such as email is added at the end.
  telemetry.reportAppError("auth_callback_failed", {}, OrderedJson{{"error_message", "replaced"}},
                           OrderedJson{{"active_view", "overridden"}});
  telemetry.reportAppError("sign_in_email_failed", std::string("boom"), OrderedJson{{"email", "a@b.c"}});
  loop.runUntilIdle();

  const auto records = sent();
  ASSERT_EQ(records.size(), 2U);
  EXPECT_EQ(records[0]["event_data"].dump(), R"({"error_message":"replaced"})");
  EXPECT_EQ(records[0]["metadata"].dump(),
            R"({"app_session_id":"app_loyw3v28_abc","active_view":"overridden","is_authenticated":true})");
  EXPECT_EQ(records[1]["event_data"].dump(), R"({"error_message":"boom","email":"a@b.c"})");
  for (const auto& record : records) {
    // The application's session id travels inside metadata, and the record's own session_id stays
    // unset.
    EXPECT_FALSE(record.contains("session_id"));
  }
}

TEST_F(TelemetryTest, ReportWhileSignedOutSendsAndShowsNothing) {
  tokens.valid.reset();
  telemetry.reportAppError("init_failed", std::string("boom"));
  loop.runUntilIdle();
  // One token call shows that the report did get under way and stopped for want of a token.
  EXPECT_EQ(tokens.validCalls, 1);
  EXPECT_TRUE(http.requests.empty());
  EXPECT_EQ(consoleText.str(), "");
}

TEST_F(TelemetryTest, ReportReturnsBeforeTheSendEnds) {
  tokens.validDelay = std::chrono::milliseconds(300);  // the session is refreshing
  telemetry.reportAppError("init_failed", std::string("boom"));
  // The report is still waiting 300 ms for its token, so nothing can have been sent; advancing by
  // exactly that time lets the request out.
  EXPECT_TRUE(http.requests.empty());
  loop.advance(std::chrono::milliseconds(300));
  EXPECT_EQ(http.requests.size(), 1U);
}

TEST_F(TelemetryTest, FailedReportRaisesNothingFurther) {
  // Answers are used in order: the first report meets the transport failure, which stays silent,
  // and the second meets the 503, which causes the single console line.
  http.answers.push_back(std::unexpected(std::string("Couldn't connect to server")));
  http.answers.push_back(ScriptedHttpClient::answer(503));
  telemetry.reportAppError("upload_failed", std::string("first"));
  telemetry.reportAppError("upload_failed", std::string("second"));
  loop.runUntilIdle();

  // One attempt per report and nothing else: no report of the failed reports.
  EXPECT_EQ(http.requests.size(), 2U);
  EXPECT_EQ(consoleText.str(),
            "[glimmerbox] failed to send app error log {\"status\":503,\"body\":\"{}\"}\n");
}

TEST_F(TelemetryTest, ReportsWithoutAStateSourceStillSend) {
  // With no callback to ask, the view is empty and is_authenticated is false, but the report still
  // goes out. It shares the fixture's api, so its request lands in the same http record.
  Telemetry bare{api, tokens, nullptr, "app_x_y", console};
  bare.reportAppError("init_failed", std::string("boom"));
  loop.runUntilIdle();
  ASSERT_EQ(http.requests.size(), 1U);
  EXPECT_EQ(sent()[0]["metadata"].dump(),
            R"({"app_session_id":"app_x_y","active_view":"","is_authenticated":false})");
}

}  // namespace
}  // namespace gbx::ui
