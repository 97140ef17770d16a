/*
 * Runs a WebDriver server process on a loopback port and turns its HTTP answers into JSON values
 * or exceptions. The constructor picks a port, starts the process and polls its status until it
 * accepts sessions, so a constructed object can take commands at once. get, post and remove all
 * pass through request, which opens a new HTTP client per command and checks the answer in one
 * place.
 */
#include "e2e/shell/webdriver_service.hpp"

#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace gbx::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kLoopback = "127.0.0.1";
// Starting a session starts the program and waits for its page: allow for a slow machine.
constexpr auto kCommandTimeout = 120s;

// A port nobody listens on right now. Another process may take it before the
// driver does; the caller then tries again with another.
int freeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    throw std::runtime_error("socket failed");
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  // The port in address is still 0, which makes the kernel choose a free one; getsockname then
  // writes the chosen port back into address.
  const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
                     getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  // The socket has to be closed before the driver starts, or the driver could not bind the same
  // port.
  close(fd);
  if (!bound) {
    throw std::runtime_error("no free loopback port");
  }
  // The port is stored in network byte order: 8080 would read as 36895 on a little-endian machine
  // without ntohs.
  return ntohs(address.sin_port);
}

// Keeps the end of a long text: of 5000 bytes, those from offset 3000 on.
std::string tail(const std::string& text, std::size_t size = 2000) {
  return text.size() > size ? text.substr(text.size() - size) : text;
}

}  // namespace

WebDriverService::WebDriverService(const std::filesystem::path& executable, const EnvOverrides& env,
                                   std::filesystem::path logFile)
    : logFile_(std::move(logFile)) {
  // Only an early exit of the driver leads to another attempt, with a new port. A driver that runs
  // but is not ready within its 30 seconds throws at once.
  for (int attempt = 0; attempt < 3 && !driver_; ++attempt) {
    port_ = freeLoopbackPort();
    // A group of its own: stopping the driver also ends the program it started.
    auto driver = std::make_unique<SpawnedProcess>(
        std::vector<std::string>{executable.string(), "--host=" + std::string(kLoopback),
                                 "--port=" + std::to_string(port_)},
        env, logFile_, logFile_, -1, true);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // waitFor serves as the pause between two polls and also ends the loop early when the process
    // exits.
    while (!ready() && !driver->waitFor(50ms).has_value() && std::chrono::steady_clock::now() < deadline) {
    }
    if (driver->exited()) {
      continue;  // most likely the port was taken meanwhile
    }
    if (!ready()) {
      throw std::runtime_error("WebKitWebDriver did not get ready: " + tail(log()));
    }
    // driver_ is set only once the driver is ready, which also ends the loop.
    driver_ = std::move(driver);
  }
  if (!driver_) {
    throw std::runtime_error("WebKitWebDriver did not start: " + tail(log()));
  }
}

WebDriverService::~WebDriverService() {
  driver_.reset();
}

bool WebDriverService::ready() const {
  httplib::Client client(kLoopback, port_);
  client.set_connection_timeout(1s);
  auto response = client.Get("/status");
  // While the driver is still starting, a refused connection is normal and just means not ready
  // yet.
  if (!response || response->status != 200) {
    return false;
  }
  // With exceptions turned off, a malformed body gives a discarded value, which is no object and
  // so counts as not ready.
  const Json status = Json::parse(response->body, nullptr, false);
  return status.is_object() && status.contains("value") && status["value"].value("ready", false);
}

// body is dereferenced only for POST and must not be null there. A method other than GET or POST
// is sent as DELETE.
Json WebDriverService::request(std::string_view method, std::string_view path, const Json* body) const {
  httplib::Client client(kLoopback, port_);
  client.set_read_timeout(kCommandTimeout);
  client.set_write_timeout(kCommandTimeout);
  const std::string target(path);
  httplib::Result response = method == "GET"    ? client.Get(target)
                             : method == "POST" ? client.Post(target, body->dump(), "application/json")
                                                : client.Delete(target);
  const std::string what = std::string(method) + " " + target;
  if (!response) {
    throw std::runtime_error(what + ": no answer from the driver (" + httplib::to_string(response.error()) +
                             ")\n" + tail(log()));
  }
  const Json answer = Json::parse(response->body, nullptr, false);
  if (answer.is_discarded() || !answer.is_object() || !answer.contains("value")) {
    throw std::runtime_error(what + ": unreadable answer " + std::to_string(response->status) + " " +
                             response->body);
  }
  const Json& value = answer["value"];
  // An object with an "error" key counts as a failure even with status 200, so a script's result
  // must not be an object with that key.
  if (response->status != 200 || (value.is_object() && value.contains("error"))) {
    throw std::runtime_error(what + ": " + value.value("error", "error") + ": " + value.value("message", "") +
                             "\n" + tail(log()));
  }
  return value;
}

Json WebDriverService::get(std::string_view path) const {
  return request("GET", path, nullptr);
}

Json WebDriverService::post(std::string_view path, const Json& body) const {
  return request("POST", path, &body);
}

Json WebDriverService::remove(std::string_view path) const {
  return request("DELETE", path, nullptr);
}

}  // namespace gbx::test
