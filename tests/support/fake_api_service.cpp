/*
 * Runs an HTTP server on a thread of its own, with three routes that record what reaches them.
 * Each handler turns its request into a record and hands it to admit, which stores it and then
 * either sends a scripted answer, refuses the token or lets the handler go on to its normal
 * answer. The test's setters and getters meet the handlers in Shared, under one mutex. The port is
 * bound before the thread starts, and stop joins that thread, so start may only follow a stop.
 */
#include "support/fake_api_service.hpp"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>

namespace gbx::test {

// What outlives a single server: restart builds a new httplib::Server around the same Shared, so
// tokens, scripts and records carry over. Its fields are read and written with mutex held.
struct FakeApiService::Shared {
  mutable std::mutex mutex;
  std::set<std::string> validTokens;
  std::function<bool(const std::string&)> tokenCheck;
  Json subscription = defaultSubscriptionStatus();
  std::map<std::string, std::deque<ScriptedAnswer>> scripted;
  std::vector<RecordedRequest> requests;
  std::vector<std::string> accepted;
  // Counts uploads answered 201, whether or not their body was complete, so it can be larger than
  // accepted.size().
  int uploadCount = 0;
};

namespace {

constexpr const char* kScreenshots = "/api/screenshots";
constexpr const char* kSubscription = "/api/subscription/status";
constexpr const char* kLogs = "/api/logs";

// On the upload route httplib leaves req.body empty because the handler reads the content itself;
// that handler fills in body and parts afterwards.
RecordedRequest recordOf(const httplib::Request& req) {
  RecordedRequest record;
  record.method = req.method;
  record.path = req.path;
  record.authorization = req.get_header_value("Authorization");
  record.accept = req.get_header_value("Accept");
  record.contentType = req.get_header_value("Content-Type");
  record.body = req.body;
  return record;
}

void answerJson(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

}  // namespace

// The figures agree with each other: 12 of 500 used leaves 488 and makes 2.4 percent. Nothing here
// recomputes them, so a test that changes one sets the others too.
Json defaultSubscriptionStatus() {
  return Json{{"email", "user@example.com"},
              {"subscription",
               {{"status", "active"},
                {"can_upload", true},
                {"plan_name", "Pro"},
                {"screenshots_used", 12},
                {"screenshot_limit", 500},
                {"screenshots_remaining", 488},
                {"is_unlimited", false},
                {"usage_percentage", 2.4},
                {"is_trial", false},
                {"trial_ends_at", nullptr},
                {"cancel_at_period_end", false},
                {"current_period_start", "2024-01-01T00:00:00Z"},
                {"current_period_end", "2024-02-01T00:00:00Z"},
                {"billing_cycle", "monthly"}}},
              {"features", {{"api_access", true}}}};
}

FakeApiService::FakeApiService() : shared_(std::make_shared<Shared>()) {
  start(0);
}

void FakeApiService::start(int port) {
  server_ = std::make_unique<httplib::Server>();
  // Patient with idle and slow clients, as a real service behind a proxy is: a
  // request a test holds back for seconds is still taken when it comes.
  server_->set_read_timeout(30, 0);
  server_->set_keep_alive_timeout(30);
  // The handlers capture this pointer by value instead of the service object, which keeps the
  // state alive as long as any handler.
  auto shared = shared_;

  // Records the request; gives the scripted answer when there is one, else false
  // when the bearer token is refused (answered 401), else true.
  auto admit = [shared](const RecordedRequest& record, httplib::Response& res) {
    std::lock_guard lock(shared->mutex);
    // Stored before any decision, so scripted and refused requests appear in requests() too.
    shared->requests.push_back(record);
    // A queue that has been used up stays in the map, hence the test for empty; the path then gets
    // its normal handling again.
    if (auto it = shared->scripted.find(record.path); it != shared->scripted.end() && !it->second.empty()) {
      const auto answer = it->second.front();
      it->second.pop_front();
      res.status = answer.status;
      res.set_content(answer.body, answer.contentType.c_str());
      for (const auto& [name, value] : answer.headers) {
        res.set_header(name, value);
      }
      // False means the answer is already written, and the handler must return without touching
      // res.
      return false;
    }
    const std::string prefix = "Bearer ";
    const bool bearer = record.authorization.rfind(prefix, 0) == 0;
    const std::string token = bearer ? record.authorization.substr(prefix.size()) : std::string();
    // tokenCheck runs with the mutex held, and std::mutex is not recursive: a check that calls one
    // of this service's locking methods, such as requests(), would deadlock.
    const bool valid = shared->tokenCheck ? shared->tokenCheck(token) : shared->validTokens.contains(token);
    // The bearer flag is tested as well, because without the prefix the token is "" and a
    // tokenCheck might accept that.
    if (!bearer || !valid) {
      answerJson(res, 401, Json{{"error", "invalid_token"}});
      return false;
    }
    return true;
  };

  server_->Post(kScreenshots, [shared, admit](const httplib::Request& req, httplib::Response& res,
                                              const httplib::ContentReader& read) {
    // Notes whether the whole body arrived: a cut connection leaves a partial one.
    bool complete = true;
    // Wraps both forms of reading, plain and multipart. Since each result is combined with the
    // earlier ones, complete stays false after one failed read.
    const httplib::ContentReader tracked(
        [&](httplib::ContentReceiver receiver) {
          complete = read(std::move(receiver)) && complete;
          return complete;
        },
        [&](httplib::MultipartContentHeader header, httplib::ContentReceiver receiver) {
          complete = read(std::move(header), std::move(receiver)) && complete;
          return complete;
        });
    // The body is read before admit runs, so an upload that is then refused or scripted is still
    // recorded with its parts.
    auto record = recordOf(req);
    auto body = standin::readRequestBody(req, tracked);
    record.parts = std::move(body.parts);
    record.body = std::move(body.raw);
    if (!admit(record, res)) {
      return;
    }
    // The part must also carry a file name; a plain form field named screenshots leads to the 400.
    const auto file = std::find_if(record.parts.begin(), record.parts.end(), [](const RecordedPart& p) {
      return p.name == "screenshots" && p.fileName;
    });
    if (file == record.parts.end()) {
      answerJson(res, 400, Json{{"error", "a file part named screenshots is required"}});
      return;
    }
    // Locked only now, because admit takes and releases the same mutex itself.
    std::lock_guard lock(shared->mutex);
    const int id = ++shared->uploadCount;
    if (complete) {
      shared->accepted.push_back(*file->fileName);
    }
    answerJson(res, 201, Json{{"id", "shot_" + std::to_string(id)}, {"file_name", *file->fileName}});
  });

  server_->Get(kSubscription, [shared, admit](const httplib::Request& req, httplib::Response& res) {
    if (!admit(recordOf(req), res)) {
      return;
    }
    std::lock_guard lock(shared->mutex);
    answerJson(res, 200, shared->subscription);
  });

  server_->Post(kLogs, [admit](const httplib::Request& req, httplib::Response& res) {
    if (!admit(recordOf(req), res)) {
      return;
    }
    // With exceptions off, malformed JSON gives a discarded value, which is not an object and so
    // ends in the 400 below.
    const auto record = Json::parse(req.body, nullptr, false);
    if (!record.is_object() || !record.contains("event_name")) {
      answerJson(res, 400, Json{{"error", "a JSON record with event_name is required"}});
      return;
    }
    answerJson(res, 201, Json{{"ok", true}});
  });

  if (port == 0) {
    port_ = server_->bind_to_any_port("127.0.0.1");
  } else if (server_->bind_to_port("127.0.0.1", port)) {
    port_ = port;
  } else {
    port_ = -1;
  }
  // Covers both ways of binding: httplib reports a failed bind_to_any_port with a negative number,
  // and the branch above sets -1.
  if (port_ <= 0) {
    throw std::runtime_error("fake API service: no loopback port");
  }
  // Tells the wait below that listening has ended; without it, a server that quits before it is
  // seen running would leave that loop spinning forever.
  auto ended = std::make_shared<std::atomic<bool>>(false);
  // The thread holds a bare pointer to the server, which is valid because stop joins the thread
  // before server_ is replaced or destroyed.
  thread_ = std::thread([server = server_.get(), ended] {
    server->listen_after_bind();
    *ended = true;
  });
  // stop() only takes effect once the server runs, so wait for that here.
  while (!server_->is_running()) {
    if (*ended) {
      thread_.join();
      throw std::runtime_error("fake API service: the server did not start");
    }
    std::this_thread::yield();
  }
}

FakeApiService::~FakeApiService() {
  stop();
}

void FakeApiService::stop() {
  // After the join the thread is no longer joinable, so a second stop, such as the destructor's
  // after a test's own, does nothing.
  if (thread_.joinable()) {
    server_->stop();
    thread_.join();
  }
}

void FakeApiService::restart() {
  // Passing the known port keeps baseUrl() the same; start(0) would pick a new one.
  const int port = port_;
  stop();
  start(port);
}

std::string FakeApiService::baseUrl() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

void FakeApiService::setValidTokens(std::set<std::string> tokens) {
  std::lock_guard lock(shared_->mutex);
  shared_->validTokens = std::move(tokens);
}

void FakeApiService::setTokenCheck(std::function<bool(const std::string&)> check) {
  std::lock_guard lock(shared_->mutex);
  shared_->tokenCheck = std::move(check);
}

void FakeApiService::setSubscriptionStatus(Json status) {
  std::lock_guard lock(shared_->mutex);
  shared_->subscription = std::move(status);
}

void FakeApiService::scriptAnswer(const std::string& path, ScriptedAnswer answer) {
  std::lock_guard lock(shared_->mutex);
  shared_->scripted[path].push_back(std::move(answer));
}

// Gives a copy made under the lock, so the caller can walk through it while the server goes on
// recording.
std::vector<RecordedRequest> FakeApiService::requests() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->requests;
}

std::vector<RecordedRequest> FakeApiService::requestsTo(const std::string& path) const {
  std::lock_guard lock(shared_->mutex);
  std::vector<RecordedRequest> matching;
  for (const auto& request : shared_->requests) {
    if (request.path == path) {
      matching.push_back(request);
    }
  }
  return matching;
}

std::vector<std::string> FakeApiService::acceptedUploads() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->accepted;
}

}  // namespace gbx::test
