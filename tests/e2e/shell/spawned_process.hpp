#pragma once
// A child process for end-to-end tests: started with the test's environment
// plus overrides, its standard error kept in a file, ended when dropped.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace gbx::test {

// Environment overrides: a value sets the variable, nullopt removes it.
using EnvOverrides = std::map<std::string, std::optional<std::string>>;

class SpawnedProcess {
 public:
  // Starts argv[0] (searched on PATH). stdoutFile / stderrFile receive the
  // child's output ("/dev/null" when empty). extraFd, when set, becomes the
  // child's file descriptor 3. With ownGroup the child leads a process group of
  // its own, and stop() ends the whole group: what it started ends with it.
  SpawnedProcess(const std::vector<std::string>& argv, const EnvOverrides& env = {},
                 const std::filesystem::path& stdoutFile = {}, const std::filesystem::path& stderrFile = {},
                 int extraFd = -1, bool ownGroup = false);
  ~SpawnedProcess();
  SpawnedProcess(const SpawnedProcess&) = delete;
  SpawnedProcess& operator=(const SpawnedProcess&) = delete;

  [[nodiscard]] pid_t pid() const { return pid_; }

  // True once the child has ended (never blocks).
  bool exited();
  // Waits up to timeout for the child to end; its wait status, or nullopt.
  std::optional<int> waitFor(std::chrono::milliseconds timeout);
  // The exit code once the child ended normally; -1 otherwise.
  [[nodiscard]] int exitCode() const;
  // Sends SIGTERM and waits for the end (SIGKILL after 10 s); with ownGroup,
  // to the whole group, whose remaining members then get SIGKILL.
  void stop();

 private:
  pid_t pid_ = -1;
  int pidfd_ = -1;
  bool ownGroup_ = false;
  std::optional<int> status_;
};

// Reads one line from fd (up to the first line feed), waiting up to timeout.
[[nodiscard]] std::optional<std::string> readLine(int fd, std::chrono::milliseconds timeout);

// The whole content of a text file ("" when missing).
[[nodiscard]] std::string readText(const std::filesystem::path& path);

}  // namespace gbx::test
