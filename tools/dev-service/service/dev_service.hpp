#pragma once
// The dev service: the Glimmerbox API (with the gallery) and the auth service,
// each on its own 127.0.0.1 port and thread, over one data folder. Both listen
// once the constructor returns; the destructor stops them.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "dev-service/service/data_folder.hpp"
#include "dev-service/service/plan.hpp"

namespace httplib {
class Server;
}

namespace gbx::devservice {

struct DevServiceOptions {
  int apiPort = 0;  // 0: a free port
  int authPort = 0;
  std::filesystem::path dataDir;
  bool reset = false;
  Plan plan = Plan::Active;
  std::optional<int> uploadLimit;  // the plan's own when absent
  std::string anonKey;
  std::int64_t accessTokenSeconds = 3600;
  int passwordHashIterations = 100'000;
  std::function<std::int64_t()> clock;  // milliseconds since the Unix epoch; the system clock when empty
  std::ostream* log = nullptr;          // one line per request and event; standard error when null
};

class DevService {
 public:
  // Opens the data folder and starts both servers; throws std::runtime_error
  // with a text for people when that cannot be done (a port in use, a folder
  // that is not the service's...).
  explicit DevService(const DevServiceOptions& options);
  ~DevService();
  DevService(const DevService&) = delete;
  DevService& operator=(const DevService&) = delete;

  [[nodiscard]] int apiPort() const { return apiPort_; }
  [[nodiscard]] int authPort() const { return authPort_; }
  // "http://127.0.0.1:<port>": the program's apiBaseUrl and supabaseUrl.
  [[nodiscard]] std::string apiUrl() const;
  [[nodiscard]] std::string authUrl() const;
  [[nodiscard]] const DemoAccount& demoAccount() const;
  [[nodiscard]] const std::filesystem::path& dataDir() const;
  [[nodiscard]] int uploadLimit() const;

  // Stops both servers; called by the destructor.
  void stop();

 private:
  struct State;

  std::unique_ptr<State> state_;
  std::unique_ptr<httplib::Server> api_;
  std::unique_ptr<httplib::Server> auth_;
  std::thread apiThread_;
  std::thread authThread_;
  int apiPort_ = 0;
  int authPort_ = 0;
};

}  // namespace gbx::devservice
