/*
 * Starts a child with posix_spawnp under a merged environment and redirected streams, then follows
 * its end through a pidfd, which poll can wait on with a timeout. waitFor is where the child is
 * reaped and its wait status cached; exited and stop go through it. exitCode reads just that
 * cache, so it gives -1 until one of them has seen the end. Two free helpers read a line from a
 * descriptor and a whole file.
 */
#include "e2e/shell/spawned_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace gbx::test {
namespace {

// Starts from this process's current environment, so earlier setenv calls reach the child. The
// split is at the first '=': "A=b=c" gives the key A and the value "b=c".
std::vector<std::string> mergedEnvironment(const EnvOverrides& overrides) {
  std::map<std::string, std::string> vars;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    const auto eq = text.find('=');
    if (eq != std::string::npos) {
      vars[text.substr(0, eq)] = text.substr(eq + 1);
    }
  }
  for (const auto& [key, value] : overrides) {
    if (value) {
      vars[key] = *value;
    } else {
      vars.erase(key);
    }
  }
  std::vector<std::string> out;
  for (const auto& [key, value] : vars) {
    out.push_back(key + "=" + value);
  }
  return out;
}

// The result points into the strings' own buffers, so the vector must stay alive and unchanged
// until the spawn. The closing nullptr marks the end of the array for exec.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) {
    out.push_back(s.data());
  }
  out.push_back(nullptr);
  return out;
}

}  // namespace

SpawnedProcess::SpawnedProcess(const std::vector<std::string>& argv, const EnvOverrides& env,
                               const std::filesystem::path& stdoutFile,
                               const std::filesystem::path& stderrFile, int extraFd, bool ownGroup)
    : ownGroup_(ownGroup) {
  std::vector<std::string> args = argv;
  std::vector<std::string> environment = mergedEnvironment(env);
  std::vector<char*> argp = pointers(args);
  std::vector<char*> envp = pointers(environment);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  const std::string out = stdoutFile.empty() ? "/dev/null" : stdoutFile.string();
  const std::string err = stderrFile.empty() ? "/dev/null" : stderrFile.string();
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (extraFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, extraFd, 3);  // dup2 clears close-on-exec
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (ownGroup) {
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);  // a new group, led by the child
  }
  const int rc = posix_spawnp(&pid_, args.front().c_str(), &actions, &attributes, argp.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns the error number instead of setting errno, hence strerror(rc).
  if (rc != 0) {
    throw std::runtime_error("cannot start " + args.front() + ": " + std::strerror(rc));
  }
  // A child that has already ended is still a zombie here, since nothing has reaped it, so pid_
  // cannot name another process yet.
  pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  if (pidfd_ < 0) {
    throw std::runtime_error("pidfd_open failed: " + std::string(std::strerror(errno)));
  }
}

SpawnedProcess::~SpawnedProcess() {
  // Must come before the close: stop() polls pidfd_.
  stop();
  close(pidfd_);
}

bool SpawnedProcess::exited() {
  return waitFor(std::chrono::milliseconds(0)).has_value();
}

std::optional<int> SpawnedProcess::waitFor(std::chrono::milliseconds timeout) {
  if (status_) {
    return status_;
  }
  pollfd ended{pidfd_, POLLIN, 0};
  // A pidfd turns readable when its process ends, so the waitpid below does not block. A timeout
  // and a failed poll both give nullopt.
  if (poll(&ended, 1, static_cast<int>(timeout.count())) <= 0) {
    return std::nullopt;
  }
  int status = 0;
  if (waitpid(pid_, &status, 0) == pid_) {
    status_ = status;
  }
  return status_;
}

int SpawnedProcess::exitCode() const {
  // The cached value is the raw wait status: an exit with code 3 is stored as 768 (3 << 8) and
  // decoded to 3. A child ended by a signal gives -1.
  return status_ && WIFEXITED(*status_) ? WEXITSTATUS(*status_) : -1;
}

void SpawnedProcess::stop() {
  // With pid_ still -1, kill(-1, ...) would signal every process this one may signal.
  if (pid_ < 0) {
    return;
  }
  // The group keeps its id while any member lives, even after its leader has ended.
  const pid_t target = ownGroup_ ? -pid_ : pid_;
  // Once the child is reaped its pid may be reused, so a status already present rules out this
  // signal.
  if (!status_) {
    kill(target, SIGTERM);
    if (!waitFor(std::chrono::seconds(10))) {
      kill(target, SIGKILL);
      (void)waitFor(std::chrono::seconds(10));
    }
  }
  if (ownGroup_) {
    kill(target, SIGKILL);  // members that outlived the leader; none is fine (ESRCH)
    ownGroup_ = false;      // once: afterwards the group's id may belong to someone else
  }
}

std::optional<std::string> readLine(int fd, std::chrono::milliseconds timeout) {
  std::string line;
  // One fixed deadline for the whole line: bytes that trickle in do not extend the wait.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd readable{fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) <= 0) {
      return std::nullopt;
    }
    // Reading single bytes leaves whatever follows the line feed in fd for the next reader.
    char c = 0;
    if (read(fd, &c, 1) != 1) {
      return std::nullopt;
    }
    if (c == '\n') {
      return line;
    }
    line.push_back(c);
  }
}

std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace gbx::test
