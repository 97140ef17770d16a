/*
 * Puts the dev service together: one State with the data folder, accounts, uploads and logs, and
 * two HTTP servers whose routes work on its context. The constructor opens the folder, loads the
 * secret and the demo account, builds State, makes sure the demo account can sign in, adds the
 * routes and binds both ports, and only then starts the two listening threads. Errors returned as
 * text by the data folder become exceptions through orThrow. The destructor calls stop(), which
 * joins the threads before the servers and State are destroyed.
 */
#include "dev-service/service/dev_service.hpp"

#include <httplib.h>
#include <sys/socket.h>

#include <chrono>
#include <iostream>
#include <stdexcept>

#include "dev-service/service/api_routes.hpp"
#include "dev-service/service/auth_routes.hpp"
#include "dev-service/service/service_context.hpp"
#include "dev-service/stand_in/password_hash.hpp"

namespace gbx::devservice {
namespace {

// The largest request body taken, 64 MiB or 67,108,864 bytes; httplib refuses a larger one itself.
constexpr std::size_t kMaxRequestBytes = std::size_t{64} * 1024 * 1024;

// Passes the value on, moved out of the expected, or throws its error text as the
// std::runtime_error that DevService's constructor promises.
template <typename T>
T orThrow(std::expected<T, std::string> value) {
  if (!value) {
    throw std::runtime_error(value.error());
  }
  return std::move(*value);
}

std::function<std::int64_t()> clockOf(const DevServiceOptions& options) {
  if (options.clock) {
    return options.clock;
  }
  return [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
}

std::unique_ptr<httplib::Server> makeServer(LineLog& log, const char* name) {
  auto server = std::make_unique<httplib::Server>();
  server->set_payload_max_length(kMaxRequestBytes);
  // Each connection carries one request: stopping never waits on an idle one.
  server->set_keep_alive_max_count(1);
  // SO_REUSEADDR only: a restart may bind again at once, but a second service
  // cannot share the port with a running one (httplib's default adds SO_REUSEPORT).
  server->set_socket_options([](int sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  });
  // The logger runs on the server's own threads and keeps a reference to the log and the bare name
  // pointer. Both must outlive the server: the log lives in State, and the names are string
  // literals.
  server->set_logger([&log, name](const httplib::Request& req, const httplib::Response& res) {
    // The path only: a query may carry a PKCE challenge, and nothing secret goes to the log.
    log.line(std::string(name) + ": " + req.method + " " + req.path + " -> " + std::to_string(res.status));
  });
  return server;
}

// Returns the port really bound, which for port 0 is the one the system picked. Binding is kept
// apart from listening so that a port in use is reported to the constructor's caller and not on a
// server thread. The text of what matters: exactly "API" names the --api-port option in the
// message, anything else --auth-port.
int bindLoopback(httplib::Server& server, int port, const char* what) {
  if (port == 0) {
    const int bound = server.bind_to_any_port("127.0.0.1");
    if (bound <= 0) {
      throw std::runtime_error(std::string("no free port on 127.0.0.1 for the ") + what);
    }
    return bound;
  }
  if (!server.bind_to_port("127.0.0.1", port)) {
    throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port) + " for the " + what +
                             " (is a dev service already running? choose another port with --" +
                             (std::string(what) == "API" ? "api" : "auth") + "-port)");
  }
  return port;
}

}  // namespace

// Fields are initialised in the order they are declared below, whatever the order of the
// initialiser list. accounts needs folder and log, and context is built from the fields before it,
// so moving a field up or down can hand over an object that does not exist yet.
struct DevService::State {
  State(DataFolder folderIn, DemoAccount demoIn, standin::AuthDirectory::Options authOptions,
        const DevServiceOptions& options)
      : folder(std::move(folderIn)),
        log(options.log != nullptr ? *options.log : std::cerr),
        accounts(std::move(authOptions), folder.accountsFile(), log),
        uploads(folder.uploadsDir()),
        logs(folder.logsFile()),
        context{accounts,
                uploads,
                logs,
                options.plan,
                options.uploadLimit.value_or(defaultUploadLimit(options.plan)),
                std::move(demoIn),
                clockOf(options),
                log} {}

  DataFolder folder;
  LineLog log;
  AccountBook accounts;
  UploadStore uploads;
  LogBook logs;
  ServiceContext context;
};

DevService::DevService(const DevServiceOptions& options) {
  if (options.anonKey.empty()) {
    throw std::runtime_error("no anonymous key: give --anon-key");
  }
  auto folder = orThrow(DataFolder::open(options.dataDir, options.reset));
  auto demo = orThrow(folder.demoAccount());
  standin::AuthDirectory::Options auth;
  auth.anonKey = options.anonKey;
  auth.jwtSecret = orThrow(folder.jwtSecret());
  auth.accessTokenSeconds = options.accessTokenSeconds;
  auth.clock = options.clock;
  auth.passwordHashIterations = options.passwordHashIterations;
  state_ = std::make_unique<State>(std::move(folder), std::move(demo), std::move(auth), options);

  // The demo account signs in with the password of this data folder.
  const DemoAccount& account = state_->context.demo;
  // The accounts and the demo password are stored in separate files and can disagree, so this is
  // checked at each start. The user is added only when it is missing, has no password hash or has
  // one that does not match the password; a user that was already there passes on its id.
  state_->accounts.with([&](standin::AuthDirectory& d) {
    const auto* user = d.findUser(account.email);
    if (user == nullptr || user->passwordHash.empty() ||
        !standin::passwordMatches(account.password, user->passwordHash)) {
      d.addUser(account.email, account.password, Json{{"full_name", "Demo User"}},
                user != nullptr ? user->id : std::string());
    }
  });

  api_ = makeServer(state_->log, "api");
  auth_ = makeServer(state_->log, "auth");
  addApiRoutes(*api_, state_->context);
  addAuthRoutes(*auth_, state_->context);
  // Both ports are bound before a thread is started: if the second one fails, the exception leaves
  // no joinable std::thread behind, whose destructor would end the program.
  apiPort_ = bindLoopback(*api_, options.apiPort, "API");
  authPort_ = bindLoopback(*auth_, options.authPort, "auth service");
  apiThread_ = std::thread([server = api_.get()] { server->listen_after_bind(); });
  authThread_ = std::thread([server = auth_.get()] { server->listen_after_bind(); });
  // The threads need a moment to reach their listening loop. httplib's stop() acts on a running
  // server, so without this wait a very early stop() could do nothing and leave join() waiting.
  while (!api_->is_running() || !auth_->is_running()) {
    std::this_thread::yield();
  }
}

DevService::~DevService() {
  stop();
}

// Both servers are told to stop before either thread is joined, because listen_after_bind()
// returns only then. After a first call the threads are no longer joinable, so the destructor can
// call this again.
void DevService::stop() {
  for (auto* pair : {&api_, &auth_}) {
    if (*pair) {
      (*pair)->stop();
    }
  }
  for (auto* thread : {&apiThread_, &authThread_}) {
    if (thread->joinable()) {
      thread->join();
    }
  }
}

std::string DevService::apiUrl() const {
  return "http://127.0.0.1:" + std::to_string(apiPort_);
}

std::string DevService::authUrl() const {
  return "http://127.0.0.1:" + std::to_string(authPort_);
}

const DemoAccount& DevService::demoAccount() const {
  return state_->context.demo;
}

const std::filesystem::path& DevService::dataDir() const {
  return state_->folder.root();
}

int DevService::uploadLimit() const {
  return state_->context.uploadLimit;
}

}  // namespace gbx::devservice
