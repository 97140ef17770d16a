/*
 * Starts Xvfb as a child process and owns it until the object is destroyed or assigned over.
 * start() finds the program, forks, and learns the display number through a pipe that the child
 * inherits as descriptor 3. An end of file on that pipe tells the parent that the child is gone.
 * Stopping sends SIGTERM and waits for the exit, so no zombie remains.
 */
#include "page-snapshot/xvfb_server.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

extern char** environ;

namespace gbx::tools {
namespace {

// Applies to each wait for data on the pipe.
constexpr int kStartTimeoutMs = 15000;
// The descriptor on which the child writes its display number.
constexpr int kChildDisplayFd = 3;

// The program's full path from PATH, or empty when it is not there.
std::string findInPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "/usr/bin:/bin";
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    // An empty PATH entry means the current directory: "/a::/b" tries /a/Xvfb, ./Xvfb and /b/Xvfb
    // in turn.
    const std::string candidate = std::string(dir.empty() ? "." : dir) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return {};
}

// Closes a descriptor when it goes out of scope.
class Fd {
 public:
  // A negative number means that no descriptor is held, and reset() then closes nothing.
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  [[nodiscard]] int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
    fd_ = -1;
  }

 private:
  int fd_;
};

// Works for a child that has already ended too: its pid stays reserved until waitpid() collects
// it, so the signal cannot reach another process.
void reap(pid_t pid) {
  ::kill(pid, SIGTERM);
  int status = 0;
  // A signal handled by this process can interrupt the wait, which is then simply resumed.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// Reads the display number that Xvfb writes to the pipe once it is ready.
std::expected<std::string, std::string> readDisplayNumber(int fd) {
  // Collects pieces until a newline, as a pipe may deliver the number in more than one read.
  std::string number;
  for (;;) {
    pollfd poller{fd, POLLIN, 0};
    const int ready = ::poll(&poller, 1, kStartTimeoutMs);
    if (ready == 0) {
      return std::unexpected("Xvfb did not report a display within 15 s");
    }
    if (ready < 0) {
      if (errno == EINTR) {
        continue;
      }
      return std::unexpected(std::string("waiting for Xvfb failed: ") + std::strerror(errno));
    }
    std::array<char, 32> chunk{};
    const ssize_t got = ::read(fd, chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) {
      continue;
    }
    // Zero means that no write end is open any more, so the child has exited or closed its copy.
    if (got <= 0) {
      break;
    }
    number.append(chunk.data(), static_cast<std::size_t>(got));
    if (number.find('\n') != std::string::npos) {
      break;
    }
  }
  // Turns "93\n" into "93", which is returned as ":93".
  while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) {
    number.pop_back();
  }
  // Empty text is the usual sign of a child that ended early, for instance when exec failed and it
  // left with 127.
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
    return std::unexpected("Xvfb ended before it reported a display (is the xvfb package installed?)");
  }
  return ":" + number;
}

}  // namespace

std::expected<XvfbServer, std::string> XvfbServer::start(int width, int height) {
  const std::string program = findInPath("Xvfb");
  if (program.empty()) {
    return std::unexpected(std::string("Xvfb is not installed (Debian package xvfb)"));
  }
  std::array<int, 2> fds{};
  // Close-on-exec keeps both ends out of executed programs; the child makes an exception for
  // descriptor 3 alone.
  if (::pipe2(fds.data(), O_CLOEXEC) != 0) {
    return std::unexpected(std::string("cannot create a pipe for Xvfb: ") + std::strerror(errno));
  }
  Fd readEnd(fds[0]);
  Fd writeEnd(fds[1]);

  // Everything the child needs is prepared before fork: after it, only
  // async-signal-safe calls are made.
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  std::vector<std::string> args = {"Xvfb",      "-displayfd", std::to_string(kChildDisplayFd),
                                   "-screen",   "0",          screen,
                                   "-nolisten", "tcp",        "-noreset"};
  // These pointers lead into the strings of args, so args must not change or go before execve().
  std::vector<char*> argv;
  for (auto& arg : args) {
    argv.push_back(arg.data());
  }
  // execve() finds the end of the list by this null pointer.
  argv.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid < 0) {
    return std::unexpected(std::string("cannot start Xvfb: ") + std::strerror(errno));
  }
  if (pid == 0) {
    // The server ends with this process, even when it dies without cleaning up.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    const int devNull = ::open("/dev/null", O_WRONLY);
    ::dup2(devNull, STDOUT_FILENO);
    ::dup2(devNull, STDERR_FILENO);
    // When the write end already is descriptor 3, dup2() onto itself would change nothing and
    // leave close-on-exec set, so the flag is cleared by hand.
    if (writeEnd.get() == kChildDisplayFd) {
      ::fcntl(kChildDisplayFd, F_SETFD, 0);
    } else {
      ::dup2(writeEnd.get(), kChildDisplayFd);  // the copy is not closed on exec
    }
    ::execve(program.c_str(), argv.data(), environ);
    ::_exit(127);
  }
  // The parent has to drop its own write end: while it is open, the read would not see an end of
  // file when Xvfb dies.
  writeEnd.reset();

  auto display = readDisplayNumber(readEnd.get());
  if (!display) {
    // No XvfbServer exists yet to stop the child, so it is collected here.
    reap(pid);
    return std::unexpected(display.error());
  }
  return XvfbServer(pid, std::move(*display));
}

// The source is left with pid -1, so its destructor does not stop the server that has moved on.
XvfbServer::XvfbServer(XvfbServer&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), display_(std::move(other.display_)) {}

XvfbServer& XvfbServer::operator=(XvfbServer&& other) noexcept {
  if (this != &other) {
    // The server held so far is stopped before its pid is overwritten, as nothing else remembers
    // it.
    stop();
    pid_ = std::exchange(other.pid_, -1);
    display_ = std::move(other.display_);
  }
  return *this;
}

XvfbServer::~XvfbServer() {
  stop();
}

void XvfbServer::stop() noexcept {
  // The test matters: kill() with -1 would signal every process this user may signal.
  if (pid_ > 0) {
    reap(pid_);
  }
  pid_ = -1;
}

}  // namespace gbx::tools
