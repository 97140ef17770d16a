/*
 * Reads the process's own clocks and memory counters, and runs a child program while collecting
 * its standard output through a pipe. The counters cover the calling process alone, so a child has
 * to measure itself and report its figures as text.
 */
#include "recompress/process_stats.hpp"

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>

extern char** environ;

namespace gbx::bench {

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

long residentKiB() {
  std::ifstream statm("/proc/self/statm");
  long size = 0;
  long resident = 0;
  statm >> size >> resident;
  // statm counts pages: 1000 resident pages of 4096 bytes give 1000 * 4 = 4000 KiB. If the read
  // fails, the result is 0.
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

long peakResidentKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

double wallSeconds() {
  // The clock's starting point is arbitrary, so only the difference between two readings means
  // anything.
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string runSelf(const std::vector<std::string>& args) {
  return runProgram("/proc/self/exe", args);
}

std::string runProgram(const std::string& program, const std::vector<std::string>& args) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  std::string path = program;
  std::vector<char*> argv;
  argv.push_back(path.data());
  // argv points into these strings, so they must stay alive and unchanged until posix_spawn
  // returns.
  std::vector<std::string> copies = args;
  for (std::string& a : copies) {
    argv.push_back(a.data());
  }
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // While the parent held this write end open, the read loop below would never reach end of file.
  close(pipeFds[1]);
  if (spawned != 0) {
    close(pipeFds[0]);
    throw std::runtime_error("could not start the benchmark child");
  }
  std::string output;
  char buffer[4096];
  // Drained before waitpid: a child that filled the pipe would block on its write while this
  // process waited for it to exit.
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
    output.append(buffer, static_cast<std::size_t>(n));
  }
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("benchmark child failed");
  }
  return output;
}

}  // namespace gbx::bench
