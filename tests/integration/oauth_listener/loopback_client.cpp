#include "loopback_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace gbx::host::test {
namespace {

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

}  // namespace

LoopbackClient::LoopbackClient(std::uint16_t port, Connect when)
    : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)), port_(port) {
  const timeval limit{20, 0};
  ::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  if (when == Connect::Now) {
    connect();
  }
}

void LoopbackClient::connect() {
  const sockaddr_in address = loopback(port_);
  if (::connect(fd_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    throw std::runtime_error(std::string("connect failed: ") + std::strerror(errno));
  }
}

void LoopbackClient::send(std::string_view bytes) {
  while (!bytes.empty()) {
    // The kernel may take only part of the bytes, so the loop drops what went out and sends the
    // rest. MSG_NOSIGNAL turns a write to a closed peer into an error here instead of a SIGPIPE
    // that would kill the test program.
    const ssize_t sent = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) {
      throw std::runtime_error(std::string("send failed: ") + std::strerror(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

void LoopbackClient::finishSending() {
  ::shutdown(fd_.get(), SHUT_WR);
}

std::string LoopbackClient::readAll() {
  std::string out;
  std::array<char, 4096> buffer{};
  while (true) {
    const ssize_t got = ::recv(fd_.get(), buffer.data(), buffer.size(), 0);
    // A signal only interrupts the wait, so the read is retried; an expired receive timeout has
    // another errno and throws below.
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      throw std::runtime_error(std::string("recv failed: ") + std::strerror(errno));
    }
    if (got == 0) {
      return out;
    }
    out.append(buffer.data(), static_cast<std::size_t>(got));
  }
}

std::string exchange(std::uint16_t port, std::string_view bytes) {
  LoopbackClient client(port);
  client.send(bytes);
  client.finishSending();
  return client.readAll();
}

PortHolder::PortHolder(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  sockaddr_in address = loopback(port);
  if (::bind(fd_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno == EADDRINUSE) {
      fd_.reset();  // somebody else holds it: just as busy
      port_ = port;
      return;
    }
    throw std::runtime_error(std::string("bind failed: ") + std::strerror(errno));
  }
  ::listen(fd_.get(), 1);
  // With port 0 the kernel picks the number at bind, so it has to be read back from the socket.
  socklen_t length = sizeof address;
  ::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
}

}  // namespace gbx::host::test
