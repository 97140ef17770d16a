#pragma once
// A plain TCP client on 127.0.0.1 for talking to the listener byte by byte.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/unique_fd.hpp"

namespace gbx::host::test {

// The page every connection gets, as the browser sees it on the wire.
inline constexpr std::string_view kExpectedResponse =
    "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\n\r\n"
    "<!doctype html><html><body><h3>Glimmerbox sign-in complete.</h3><p>You can close this tab.</p>"
    "<script>(function(){if(window.location.hash&&window.location.hash.length>1){var u=encodeURIComponent("
    "window.location.href);fetch('/__capture?u='+u).catch(function(){});}})();</script></body></html>";

class LoopbackClient {
 public:
  enum class Connect { Now, Later };
  // Makes the socket and (unless told Later) connects to 127.0.0.1:port. Reads give
  // up after 20 s, so a broken listener fails the test instead of hanging it.
  explicit LoopbackClient(std::uint16_t port, Connect when = Connect::Now);

  void connect();

  void send(std::string_view bytes);
  // Tells the listener nothing more will come (the end of the stream).
  void finishSending();
  // Everything the listener sends until it closes the connection.
  [[nodiscard]] std::string readAll();

 private:
  core::UniqueFd fd_;
  std::uint16_t port_;
};

// Sends bytes, ends the stream and gives the whole response.
[[nodiscard]] std::string exchange(std::uint16_t port, std::string_view bytes);

// Keeps 127.0.0.1:port (0: a free one) taken by a listening socket for its
// lifetime. When another program already holds the port it is just as taken.
class PortHolder {
 public:
  explicit PortHolder(std::uint16_t port);
  [[nodiscard]] std::uint16_t port() const { return port_; }

 private:
  core::UniqueFd fd_;
  std::uint16_t port_ = 0;
};

}  // namespace gbx::host::test
