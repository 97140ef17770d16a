#pragma once
// WebKitWebDriver for end-to-end tests: started on a free loopback port with
// the environment the program under test should see (the driver passes its own
// on to the program it starts), and stopped, with that program, at the end.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "e2e/shell/spawned_process.hpp"

namespace gbx::test {

class WebDriverService {
 public:
  // Starts the driver executable (WebKitWebDriver). env adds to (or removes
  // from) this process's environment; the driver's output, and so the
  // program's, goes to logFile.
  WebDriverService(const std::filesystem::path& executable, const EnvOverrides& env,
                   std::filesystem::path logFile);
  ~WebDriverService();
  WebDriverService(const WebDriverService&) = delete;
  WebDriverService& operator=(const WebDriverService&) = delete;

  [[nodiscard]] int port() const { return port_; }
  [[nodiscard]] const std::filesystem::path& logFile() const { return logFile_; }
  // What the driver and the program wrote so far.
  [[nodiscard]] std::string log() const { return readText(logFile_); }

  // One WebDriver command: its "value", or an exception with the driver's error
  // and message (and the log's end, which usually says why).
  Json get(std::string_view path) const;
  Json post(std::string_view path, const Json& body) const;
  Json remove(std::string_view path) const;

 private:
  Json request(std::string_view method, std::string_view path, const Json* body) const;
  bool ready() const;

  std::filesystem::path logFile_;
  int port_ = 0;
  std::unique_ptr<SpawnedProcess> driver_;
};

}  // namespace gbx::test
