#include "host/oauth/loopback_socket.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "core/errno_text.hpp"

namespace gbx::host {
namespace {

// Waits for events on fd until the deadline. False on timeout, failure or a
// signal on wakeFd.
bool waitFor(int fd, short events, int wakeFd, Deadline deadline) {
  while (true) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      return false;
    }
    std::array<pollfd, 2> fds{pollfd{fd, events, 0}, pollfd{wakeFd, POLLIN, 0}};
    const int ready =
        ::poll(fds.data(), fds.size(), static_cast<int>(std::min<long long>(left.count(), 60'000)));
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    if (ready < 0 || fds[1].revents != 0) {
      return false;
    }
    if (ready > 0) {
      return true;  // includes errors and hang-ups, which the next read or write reports
    }
  }
}

}  // namespace

std::expected<LoopbackListenSocket, SocketFailure> LoopbackListenSocket::bind(std::uint16_t port) {
  const auto failure = [] {
    const int err = errno;
    return std::unexpected(SocketFailure{err, core::errnoText(err)});
  };
  core::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid()) {
    return failure();
  }
  // Lets a restarted program bind again while old connections linger in TIME_WAIT;
  // a port that another socket is listening on still fails.
  const int on = 1;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd.get(), SOMAXCONN) != 0) {
    return failure();
  }
  socklen_t length = sizeof address;
  if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return failure();
  }
  return LoopbackListenSocket(std::move(fd), ntohs(address.sin_port));
}

std::string read_request_line(int connectionFd, int wakeFd, Deadline deadline, std::size_t maxBytes) {
  std::string line;
  std::array<char, 8192> chunk{};
  while (line.size() < maxBytes) {
    if (!waitFor(connectionFd, POLLIN, wakeFd, deadline)) {
      break;
    }
    const std::size_t want = std::min(chunk.size(), maxBytes - line.size());
    const ssize_t got = ::recv(connectionFd, chunk.data(), want, 0);
    if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
      continue;
    }
    if (got <= 0) {
      break;  // end of stream, or a read error that ends the line where it is
    }
    const std::string_view received(chunk.data(), static_cast<std::size_t>(got));
    const std::size_t lineFeed = received.find('\n');
    if (lineFeed != std::string_view::npos) {
      line.append(received.substr(0, lineFeed + 1));
      break;
    }
    line.append(received);
  }
  return line;
}

void write_fully(int connectionFd, int wakeFd, Deadline deadline, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(connectionFd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(sent));
      continue;
    }
    if (sent < 0 && errno == EINTR) {
      continue;
    }
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
        waitFor(connectionFd, POLLOUT, wakeFd, deadline)) {
      continue;
    }
    return;
  }
}

void finish_connection(int connectionFd) {
  ::shutdown(connectionFd, SHUT_WR);
  // Only what is already here is discarded, and only so much: a client that
  // keeps sending cannot hold the listener.
  std::array<char, 8192> sink{};
  for (int rounds = 0; rounds < 8; ++rounds) {
    const ssize_t got = ::recv(connectionFd, sink.data(), sink.size(), MSG_DONTWAIT);
    if (got <= 0) {
      break;
    }
  }
}

}  // namespace gbx::host
