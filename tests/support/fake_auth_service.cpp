/*
 * Puts a local HTTP server in front of standin::AuthDirectory. One handler takes the requests: it
 * records each, lets the first matching script entry delay, hold, drop or answer it, and otherwise
 * passes it to the directory and sends back the status and JSON it gives. The test's calls reach
 * the same directory, script and record directly, with one mutex between the test's threads and
 * the server's. Starting waits until the server runs; stopping frees held requests before it joins
 * the thread.
 */
#include "support/fake_auth_service.hpp"

#include <httplib.h>

#include <algorithm>
#include <condition_variable>
#include <stdexcept>
#include <thread>

#include "dev-service/stand_in/auth_directory.hpp"

namespace gbx::test {
namespace {

// One scripted failure for targets that begin with prefix. Entries whose remaining has reached 0
// are passed over but stay in the list until clearScript.
struct ScriptEntry {
  std::string prefix;
  FakeAuthFailure failure;
  int remaining;
};

// The parameter is unsigned char because std::tolower is undefined for the negative values a plain
// char can have.
std::string lower(std::string s) {
  std::ranges::transform(s, s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

}  // namespace

// The stored names are lower case, so the name asked for must be too: "Apikey" finds nothing and
// gives "".
std::string FakeAuthRequest::header(const std::string& lowerName) const {
  auto it = headers.find(lowerName);
  return it == headers.end() ? std::string() : it->second;
}

// The accounts, sessions, grants and error bodies are the stand-in auth
// service's own (standin::AuthDirectory, shared with the dev service); the fake
// adds the controllable clock, scripted failures and the record of requests.
struct FakeAuthService::Impl {
  // Members are initialised in the order they are declared, so options has to stay above
  // directory: directoryOptions reads it after the move has filled it.
  explicit Impl(Options optionsIn) : options(std::move(optionsIn)), directory(directoryOptions(options)) {}

  static standin::AuthDirectory::Options directoryOptions(const Options& options) {
    standin::AuthDirectory::Options d;
    d.anonKey = options.anonKey;
    d.jwtSecret = options.jwtSecret;
    d.accessTokenSeconds = options.accessTokenSeconds;
    d.clock = options.clock;
    d.passwordHashIterations = 1000;  // test passwords need no strength, tests need speed
    return d;
  }

  Options options;
  mutable std::mutex mutex;
  standin::AuthDirectory directory;
  std::vector<ScriptEntry> script;
  std::condition_variable heldCv;
  bool holding = false;  // set by scripting a Hold, cleared by releaseHeld or stop
  std::vector<FakeAuthRequest> requests;
  int port = 0;
  std::unique_ptr<httplib::Server> server;
  std::thread thread;

  void handle(const httplib::Request& req, httplib::Response& res) {
    // Copied out under the lock and acted on after it is released, so a delayed request does not
    // block other requests or the test's own calls.
    std::optional<FakeAuthFailure> failure;
    {
      std::lock_guard lock(mutex);
      FakeAuthRequest record{req.method, req.target, {}, req.body};
      for (const auto& [name, value] : req.headers) {
        record.headers[lower(name)] = value;
      }
      requests.push_back(std::move(record));
      // The oldest entry that matches and has uses left wins, and only one is spent per request.
      // With "/auth" scripted twice and then "/auth/v1" once, the third request to "/auth/v1/user"
      // is the first to meet the second entry.
      for (auto& entry : script) {
        if (entry.remaining > 0 && req.target.starts_with(entry.prefix)) {
          --entry.remaining;
          failure = entry.failure;
          break;
        }
      }
    }
    if (failure && failure->kind == FakeAuthFailure::Kind::Delay) {
      std::this_thread::sleep_for(failure->delay);
      // Cleared so that the request, after its wait, is served by the directory as usual.
      failure.reset();
    }
    if (failure && failure->kind == FakeAuthFailure::Kind::Hold) {
      std::unique_lock lock(mutex);
      // The wait gives up the mutex while it sleeps. Testing holding rather than relying on the
      // notification means a release that came before the wait is not missed; one release frees
      // all held requests.
      heldCv.wait(lock, [this] { return !holding; });
      failure.reset();
    }
    if (failure && failure->kind == FakeAuthFailure::Kind::DropConnection) {
      // Headers go out, then the connection closes before the promised body.
      res.set_content_provider(64, "application/json",
                               [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
      return;
    }
    // Only Kind::Status gets this far; the other kinds were reset or have returned.
    if (failure) {
      res.status = failure->status;
      if (failure->rawBody.empty()) {
        res.set_content(failure->body.dump(), "application/json");
      } else {
        res.set_content(failure->rawBody, "text/html");
      }
      return;
    }
    standin::AuthCall call;
    call.method = req.method;
    call.path = req.path;
    for (const auto& [name, value] : req.params) {
      call.query.emplace(name, value);
    }
    // Set only when the header was sent, unlike authorization, which becomes "" when it is absent.
    if (req.has_header("apikey")) {
      call.apikey = req.get_header_value("apikey");
    }
    call.authorization = req.get_header_value("Authorization");
    call.body = req.body;
    // The directory is also used by addUser, issueSession and the other calls from the test, so it
    // is entered only with this mutex held.
    std::lock_guard lock(mutex);
    const auto answer = directory.answer(call);
    res.status = answer.status;
    // HTTP allows no body with a 204.
    if (answer.status != 204) {
      res.set_content(answer.body.dump(), "application/json");
    }
  }

  void start() {
    server = std::make_unique<httplib::Server>();
    server->set_keep_alive_max_count(1);  // stopping never waits on an idle connection
    auto handler = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
    server->Get(".*", handler).Post(".*", handler).Put(".*", handler).Delete(".*", handler);
    // The port chosen by the system is kept in port, so a later start takes the other branch and
    // binds the same number again.
    if (port == 0) {
      port = server->bind_to_any_port("127.0.0.1");
    } else if (!server->bind_to_port("127.0.0.1", port)) {
      throw std::runtime_error("fake auth service could not bind port " + std::to_string(port));
    }
    // The bare pointer stays valid because stop joins this thread before start replaces the
    // server.
    thread = std::thread([s = server.get()] { s->listen_after_bind(); });
    // httplib's stop has effect only on a running server, so returning earlier could let a quick
    // stop go unnoticed and its join hang.
    while (!server->is_running()) {
      std::this_thread::yield();
    }
  }

  void stop() {
    {
      std::lock_guard lock(mutex);
      // Held handlers must be let go before the join below: one still waiting would keep the
      // server thread from ending.
      holding = false;
    }
    heldCv.notify_all();
    if (thread.joinable()) {
      server->stop();
      thread.join();
    }
  }
};

FakeAuthService::FakeAuthService(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {
  // From here on port() gives the port in use, while options().port keeps the value asked for, 0
  // included.
  impl_->port = impl_->options.port;
  impl_->start();
}

FakeAuthService::~FakeAuthService() {
  impl_->stop();
}

std::string FakeAuthService::url() const {
  return "http://127.0.0.1:" + std::to_string(impl_->port);
}
int FakeAuthService::port() const {
  return impl_->port;
}
const FakeAuthService::Options& FakeAuthService::options() const {
  return impl_->options;
}

std::string FakeAuthService::addUser(FakeAuthUser user) {
  std::lock_guard lock(impl_->mutex);
  return impl_->directory.addUser(user.email, user.password, user.userMetadata, user.id);
}

Json FakeAuthService::issueSession(const std::string& email, std::optional<std::int64_t> accessSeconds) {
  std::lock_guard lock(impl_->mutex);
  return impl_->directory.issueSession(email, accessSeconds);
}

std::string FakeAuthService::mintCode(const std::string& email, const std::string& codeChallenge,
                                      const std::string& method) {
  std::lock_guard lock(impl_->mutex);
  return impl_->directory.mintCode(email, codeChallenge, method);
}

void FakeAuthService::endSessionsOf(const std::string& email) {
  std::lock_guard lock(impl_->mutex);
  impl_->directory.endSessionsOf(email);
}

void FakeAuthService::script(const std::string& targetPrefix, FakeAuthFailure failure, int count) {
  std::lock_guard lock(impl_->mutex);
  // Set under the same lock that adds the entry, so no request can match the Hold while holding is
  // still false and pass straight through.
  if (failure.kind == FakeAuthFailure::Kind::Hold) {
    impl_->holding = true;
  }
  impl_->script.push_back({targetPrefix, std::move(failure), count});
}

void FakeAuthService::releaseHeld() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->holding = false;
  }
  impl_->heldCv.notify_all();
}

// Leaves holding as it is: requests already held go on waiting until releaseHeld or stop.
void FakeAuthService::clearScript() {
  std::lock_guard lock(impl_->mutex);
  impl_->script.clear();
}

std::vector<FakeAuthRequest> FakeAuthService::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

int FakeAuthService::countRequests(const std::string& targetPrefix) const {
  std::lock_guard lock(impl_->mutex);
  return static_cast<int>(std::ranges::count_if(
      impl_->requests, [&](const FakeAuthRequest& r) { return r.target.starts_with(targetPrefix); }));
}

void FakeAuthService::clearRequests() {
  std::lock_guard lock(impl_->mutex);
  impl_->requests.clear();
}

int FakeAuthService::reusedRefreshTokens() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->directory.reusedRefreshTokens();
}

void FakeAuthService::stop() {
  impl_->stop();
}
// Only the server and its thread are replaced; accounts, sessions, script and recorded requests
// stay.
void FakeAuthService::restart() {
  impl_->stop();
  impl_->start();
}

}  // namespace gbx::test
