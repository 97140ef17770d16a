#pragma once
// The listening socket on 127.0.0.1 and the per-connection reads and writes,
// each bounded by a deadline and interruptible through a wake descriptor.
#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "core/unique_fd.hpp"

namespace gbx::host {

// Why a socket could not be made: the errno and the system's description of it.
struct SocketFailure {
  int error = 0;
  std::string text;  // such as "Address already in use"
};

class LoopbackListenSocket {
 public:
  // Binds 127.0.0.1:port (0: a free port chosen by the system) and listens.
  [[nodiscard]] static std::expected<LoopbackListenSocket, SocketFailure> bind(std::uint16_t port);

  [[nodiscard]] int fd() const { return fd_.get(); }
  [[nodiscard]] std::uint16_t port() const { return port_; }

 private:
  LoopbackListenSocket(core::UniqueFd fd, std::uint16_t port) : fd_(std::move(fd)), port_(port) {}

  core::UniqueFd fd_;
  std::uint16_t port_;
};

using Deadline = std::chrono::steady_clock::time_point;

// Reads until the first line feed (kept), the end of the stream, a read error,
// maxBytes, the deadline, or a signal on wakeFd, whichever comes first, and
// gives the bytes read up to and including the line feed.
[[nodiscard]] std::string read_request_line(int connectionFd, int wakeFd, Deadline deadline,
                                            std::size_t maxBytes);

// Writes all of bytes unless the peer goes away, the deadline passes or wakeFd
// is signalled; the connection never raises SIGPIPE.
void write_fully(int connectionFd, int wakeFd, Deadline deadline, std::string_view bytes);

// Ends a connection politely: no more writes, then discards what the client has
// already sent, so closing does not reset the connection before the client has
// read the response.
void finish_connection(int connectionFd);

}  // namespace gbx::host
