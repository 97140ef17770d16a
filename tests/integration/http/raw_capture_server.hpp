#pragma once
// Accepts one connection on 127.0.0.1 (port chosen by the system), keeps the
// request's exact bytes, answers 200 and closes. For checks on the wire format
// that a parsing server would hide.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <future>
#include <string>
#include <thread>

namespace gbx::test {

class RawCaptureServer {
 public:
  RawCaptureServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), len);  // NOLINT: the sockets API
    ::listen(listener_, 1);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);  // NOLINT: the sockets API
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this, done = std::move(promise_)]() mutable { done.set_value(serveOne()); });
  }
  ~RawCaptureServer() {
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  RawCaptureServer(const RawCaptureServer&) = delete;
  RawCaptureServer& operator=(const RawCaptureServer&) = delete;

  [[nodiscard]] std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  // The request's bytes: head and body as received.
  std::string request() { return captured_.get(); }

 private:
  std::string serveOne() {
    const int conn = ::accept(listener_, nullptr, nullptr);
    if (conn < 0) {
      return {};
    }
    std::string data;
    char buffer[65536];
    std::size_t expected = std::string::npos;
    while (expected == std::string::npos || data.size() < expected) {
      const auto n = ::read(conn, buffer, sizeof(buffer));
      if (n <= 0) {
        break;
      }
      data.append(buffer, static_cast<std::size_t>(n));
      const auto headEnd = data.find("\r\n\r\n");
      if (expected == std::string::npos && headEnd != std::string::npos) {
        const auto cl = data.find("Content-Length: ");
        const std::size_t bodyLength = cl < headEnd ? std::strtoul(data.c_str() + cl + 16, nullptr, 10) : 0;
        expected = headEnd + 4 + bodyLength;
      }
    }
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    (void)::write(conn, answer.data(), answer.size());
    ::close(conn);
    return data;
  }

  int listener_ = -1;
  int port_ = 0;
  std::promise<std::string> promise_;
  std::future<std::string> captured_ = promise_.get_future();
  std::thread thread_;
};

}  // namespace gbx::test
