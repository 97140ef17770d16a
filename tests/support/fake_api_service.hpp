#pragma once
// An in-process stand-in for the Glimmerbox REST API on 127.0.0.1 (port chosen by
// the OS): POST /api/screenshots (multipart, parts recorded in the order they
// came), GET /api/subscription/status (a settable record) and POST /api/logs
// (records kept). Bearer tokens are checked against a settable set; answers can
// be scripted per path. Every request to these paths is recorded.
//
// Answers without a script: 401 {"error":"invalid_token"} for a missing or unknown
// token; an upload with a "screenshots" file part 201 {"id","file_name"}, without
// one 400; the status 200 with the record; a log record that is a JSON object
// with "event_name" 201 {"ok":true}, anything else 400.
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/json.hpp"
#include "dev-service/stand_in/multipart_form.hpp"

namespace httplib {
class Server;
}

namespace gbx::test {

// One part of a multipart body: name, file name, content type and bytes.
using RecordedPart = standin::FormPart;

struct RecordedRequest {
  std::string method;
  std::string path;
  std::string authorization;  // the header as received, "" when absent
  std::string accept;
  std::string contentType;
  std::string body;                 // empty for multipart requests: see parts
  std::vector<RecordedPart> parts;  // multipart requests only
};

struct ScriptedAnswer {
  int status = 200;
  std::string body;
  std::string contentType = "application/json";
  std::vector<std::pair<std::string, std::string>> headers{};  // sent besides Content-Type
};

class FakeApiService {
 public:
  // Starts listening at once; throws when no port can be had.
  FakeApiService();
  ~FakeApiService();
  FakeApiService(const FakeApiService&) = delete;
  FakeApiService& operator=(const FakeApiService&) = delete;

  [[nodiscard]] int port() const { return port_; }
  [[nodiscard]] std::string baseUrl() const;

  // Tokens accepted in "Authorization: Bearer <token>"; any other gets 401
  // {"error":"invalid_token"}. Empty by default.
  void setValidTokens(std::set<std::string> tokens);
  // Accepts the tokens check says are valid instead of the set above (for tokens
  // a fake auth service issues). Runs on the server's thread.
  void setTokenCheck(std::function<bool(const std::string& token)> check);
  // The record GET /api/subscription/status answers with.
  void setSubscriptionStatus(Json status);
  // The next request to path gets this answer instead of the normal handling
  // (the token is not checked); several are used in the order given.
  void scriptAnswer(const std::string& path, ScriptedAnswer answer);

  [[nodiscard]] std::vector<RecordedRequest> requests() const;
  [[nodiscard]] std::vector<RecordedRequest> requestsTo(const std::string& path) const;
  // The file names of the uploads the service kept: answered 201 after their
  // whole body had arrived, in the order they were kept.
  [[nodiscard]] std::vector<std::string> acceptedUploads() const;

  // Stops listening; later requests cannot connect. Called by the destructor.
  void stop();
  // Stops (open connections are cut) and listens again on the same port, as a
  // restarted service does; what was recorded and scripted stays.
  void restart();

 private:
  struct Shared;
  void start(int port);

  std::shared_ptr<Shared> shared_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
};

// A form field's name or file name as a multipart parser reads it from its
// quoted text ("%0A", "%0D" and "%22" stand for LF, CR and '"').
using standin::decodeFormFieldName;

// The default subscription record of the fake: an active plan with room left.
[[nodiscard]] Json defaultSubscriptionStatus();

}  // namespace gbx::test
