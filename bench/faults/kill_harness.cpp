/*
 * Runs a loop that starts a saver process, kills it, and compares the files it left with the
 * numbered save sequence. KillLoop carries the last save number found in each file from one kill
 * to the next and hands both to the next saver as its starting point. The saver reports through a
 * pipe: first "ready", then one line per confirmed save, which are read after its death to learn
 * how far it got. Broken expectations are collected in the report and the loop goes on; failures
 * to set up the pipe, the process or inotify throw.
 */
#include "faults/kill_harness.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <fstream>
#include <optional>
#include <random>
#include <thread>

#include "core/json.hpp"
#include "core/unique_fd.hpp"
#include "faults/save_sequence.hpp"

extern char** environ;

namespace gbx::bench {
namespace {

namespace fs = std::filesystem;
using core::UniqueFd;
using Clock = std::chrono::steady_clock;

struct Saver {
  pid_t pid = -1;
  UniqueFd out;  // the saver's standard output
};

// Spawns the saver with its standard output on a pipe and returns the read end. The two counts
// tell it which saves are already in the files, so the numbering goes on across runs.
Saver startSaver(const KillLoopOptions& options, std::int64_t ledgerDone, std::int64_t prefsDone) {
  std::array<int, 2> pipeFds{};
  // With O_CLOEXEC the saver keeps no copy of the pipe ends except the one duplicated onto its
  // standard output. A reader sees the end of the pipe only when every write end is closed, so a
  // stray copy would hide the saver's death.
  if (::pipe2(pipeFds.data(), O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  UniqueFd readEnd(pipeFds[0]);
  UniqueFd writeEnd(pipeFds[1]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDOUT_FILENO);
  const std::string errors = (options.dataDir.parent_path() / "saver.err").string();
  // The error log lies beside the data folder, not in it, so it is not among the files inspected
  // after a kill. O_APPEND keeps the messages of earlier runs.
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                   0600);
  const std::vector<std::string> args = {options.saver.string(),    "loop",
                                         options.dataDir.string(),  std::to_string(ledgerDone),
                                         std::to_string(prefsDone), std::to_string(options.entries)};
  std::vector<char*> argv;
  // argv points into the strings of args, so args must stay alive and unchanged until the spawn is
  // done.
  for (const auto& arg : args) {
    argv.push_back(const_cast<char*>(arg.c_str()));
  }
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int failed = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) {
    throw std::runtime_error("cannot start " + options.saver.string());
  }
  return Saver{pid, std::move(readEnd)};
}

// The next line from fd, waiting until deadline; nullopt at the end or on timeout.
std::optional<std::string> readLine(int fd, std::string& pending, Clock::time_point deadline) {
  while (true) {
    // Bytes after the first newline stay in pending for the next call, so one saver's reads must
    // share the same buffer.
    if (const auto end = pending.find('\n'); end != std::string::npos) {
      std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      return line;
    }
    // Rounded up, so that 0.4 ms left still waits 1 ms instead of not at all.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd ready{fd, POLLIN, 0};
    // A negative timeout would make poll wait forever, hence the floor of 0. With a deadline
    // already reached, data waiting in the pipe is still read.
    if (::poll(&ready, 1, static_cast<int>(std::max<long long>(left, 0))) <= 0) {
      return std::nullopt;
    }
    std::array<char, 4096> chunk{};
    const ssize_t got = ::read(fd, chunk.data(), chunk.size());
    // At the end of the pipe an unfinished line stays in pending and is not returned, so a
    // confirmation cut off by the kill does not count.
    if (got <= 0) {
      return std::nullopt;
    }
    pending.append(chunk.data(), static_cast<std::size_t>(got));
  }
}

// Waits for a temporary file to be created in the watched folder.
bool waitForTemporary(int inotifyFd, Clock::time_point deadline) {
  std::array<char, 4096> buffer{};
  while (true) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd ready{inotifyFd, POLLIN, 0};
    if (left <= 0 || ::poll(&ready, 1, static_cast<int>(left)) <= 0) {
      return false;
    }
    const ssize_t got = ::read(inotifyFd, buffer.data(), buffer.size());
    // One read can deliver several events of different lengths; each is a header followed by len
    // bytes of name.
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
      if (event->len > 0 && std::string_view(event->name).find(".tmp-") != std::string_view::npos) {
        // Later events from the same read are dropped, so a true result stands for at least one
        // new temporary file, not exactly one.
        return true;
      }
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
}

// Depends on the descriptor being non-blocking: the read fails once the queue is empty, which ends
// the loop.
void drainInotify(int inotifyFd) {
  std::array<char, 4096> buffer{};
  while (::read(inotifyFd, buffer.data(), buffer.size()) > 0) {
  }
}

// Parses without exceptions. A file that is missing, empty or cut short gives a discarded value
// and sets parsed to false.
Json readJsonFile(const fs::path& file, bool& parsed) {
  std::ifstream in(file, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  Json value = Json::parse(text, nullptr, false);
  parsed = !value.is_discarded();
  return value;
}

// Which of the saves `confirmed` and `confirmed + 1` the file holds: 0 for the
// first, 1 for the second, nullopt (with why in problem) for neither.
template <typename Mismatch>
std::optional<int> whichSave(std::int64_t confirmed, Mismatch mismatch, std::string& problem) {
  // mismatch returns an empty string for a match. The save after the confirmed one is also
  // accepted, because the kill can fall between the file's replacement and the confirmation: with
  // 41 confirmed, a file holding 42 gives 1.
  const std::string old = mismatch(confirmed);
  if (old.empty()) {
    return 0;
  }
  const std::string next = mismatch(confirmed + 1);
  if (next.empty()) {
    return 1;
  }
  problem = "neither save " + std::to_string(confirmed) + " (" + old + ") nor the next (" + next + ")";
  return std::nullopt;
}

class KillLoop {
 public:
  // options is kept by reference and must outlive the loop. The fixed seed makes the sequence of
  // random delays repeatable.
  explicit KillLoop(const KillLoopOptions& options) : options_(options), random_(options.seed) {}

  KillLoopReport run() {
    const auto started = Clock::now();
    // The folder must exist before it can be watched.
    fs::create_directories(options_.dataDir);
    inotify_ = UniqueFd(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    if (!inotify_.valid() || ::inotify_add_watch(inotify_.get(), options_.dataDir.c_str(), IN_CREATE) < 0) {
      throw std::runtime_error("inotify is not available");
    }
    for (int kill = 1; kill <= options_.kills; ++kill) {
      killOnce(kill);
    }
    report_.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    return report_;
  }

 private:
  void killOnce(int kill) {
    // Even-numbered kills are aimed at a write, odd ones fall at a random moment.
    const bool triggered = kill % 2 == 0;
    // Clears events left by earlier savers before the new one starts; otherwise they would pass
    // for its first write.
    drainInotify(inotify_.get());
    Saver saver = startSaver(options_, ledgerDone_, prefsDone_);
    std::string pending;
    const auto ready = readLine(saver.out.get(), pending, Clock::now() + std::chrono::seconds(30));
    // A timeout gives nullopt, which also differs from "ready". The problem is noted and the round
    // still goes through the kill and the checks, so the process is reaped.
    if (ready != "ready") {
      problem(kill, "the saver did not start: " + ready.value_or("no answer"));
    }
    if (triggered) {
      // Aimed at the first, second or third write of this run, a few moments in.
      const int writes = std::uniform_int_distribution<int>(1, 3)(random_);
      for (int write = 0; write < writes; ++write) {
        if (!waitForTemporary(inotify_.get(), Clock::now() + std::chrono::seconds(10))) {
          problem(kill, "the saver made no temporary file");
          break;
        }
      }
      std::this_thread::sleep_for(
          std::chrono::microseconds(std::uniform_int_distribution<int>(0, 3000)(random_)));
      // Counted even when no temporary file showed up in time.
      ++report_.triggeredKills;
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(
          std::uniform_int_distribution<std::int64_t>(0, options_.longestDelay.count())(random_)));
    }
    ::kill(saver.pid, SIGKILL);
    // Once the saver is reaped its output is complete and the files can no longer change under the
    // checks.
    int status = 0;
    ::waitpid(saver.pid, &status, 0);
    ++report_.kills;

    // A saver killed before its first confirmation leaves these at the numbers it was started
    // with.
    std::int64_t ledgerConfirmed = ledgerDone_;
    std::int64_t prefsConfirmed = prefsDone_;
    // The deadline is now because whatever the saver wrote is already in the pipe. The last line
    // of each kind wins: "L 17" followed by "L 18" leaves 18.
    while (const auto line = readLine(saver.out.get(), pending, Clock::now())) {
      if (line->starts_with("L ")) {
        ledgerConfirmed = std::stoll(line->substr(2));
      } else if (line->starts_with("P ")) {
        prefsConfirmed = std::stoll(line->substr(2));
      }
    }
    inspectFolder(kill, saver.pid);
    checkLedger(kill, ledgerConfirmed);
    checkPreferences(kill, prefsConfirmed);
  }

  void inspectFolder(int kill, pid_t killed) {
    std::size_t temporaries = 0;
    bool ownLeft = false;
    for (const auto& entry : fs::directory_iterator(options_.dataDir)) {
      const std::string name = entry.path().filename().string();
      if (name.find(".tmp-") != std::string::npos) {
        ++temporaries;
        // Temporary files of earlier savers stay in the folder and add to the total, so the killed
        // saver's own is told apart by its pid: for pid 4711 the name must end in ".tmp-4711".
        ownLeft = ownLeft || name.ends_with(".tmp-" + std::to_string(killed));
      }
      if (name.find(".unreadable-") != std::string::npos) {
        problem(kill, "a file was set aside as unreadable: " + name);
      }
    }
    report_.leftTemporary += ownLeft ? 1 : 0;
    report_.mostTemporaries = std::max(report_.mostTemporaries, temporaries);
  }

  void checkLedger(int kill, std::int64_t confirmed) {
    const fs::path file = options_.dataDir / "upload-history.json";
    if (!fs::exists(file)) {
      // A missing file is fine as long as no save was ever confirmed; the count then goes back to
      // 0 and the next saver begins at the start.
      if (confirmed > 0) {
        problem(kill, "upload-history.json is gone after save " + std::to_string(confirmed));
      }
      ledgerDone_ = 0;
      return;
    }
    bool parsed = false;
    const Json stored = readJsonFile(file, parsed);
    // The order matters: the key is looked up only in an object, and indexed only when present. A
    // missing version reads as 0 and is refused.
    if (!parsed || !stored.is_object() || !stored.contains("uploadHistory") ||
        stored["uploadHistory"].value("version", 0) != 1) {
      problem(kill, "upload-history.json does not parse as a ledger");
      return;
    }
    std::string why;
    const Json& byPath = stored["uploadHistory"]["byPath"];
    const auto which = whichSave(
        confirmed, [&](std::int64_t k) { return ledgerMismatch(byPath, k, options_.entries); }, why);
    if (!which) {
      problem(kill, "upload-history.json holds " + why);
      return;
    }
    (*which == 0 ? report_.ledgerOld : report_.ledgerNew) += 1;
    // Added before ledgerDone_ moves on. Starting from 40, with 52 confirmed and the file holding
    // 53, this adds 52 + 1 - 40 = 13 and the next saver starts from 53.
    report_.ledgerSaves += confirmed + *which - ledgerDone_;
    ledgerDone_ = confirmed + *which;
  }

  // Follows the same steps as checkLedger. A file that parses but is not an object is reported by
  // preferencesMismatch, so there is no separate shape check here.
  void checkPreferences(int kill, std::int64_t confirmed) {
    const fs::path file = options_.dataDir / "preferences.json";
    if (!fs::exists(file)) {
      if (confirmed > 0) {
        problem(kill, "preferences.json is gone after save " + std::to_string(confirmed));
      }
      prefsDone_ = 0;
      return;
    }
    bool parsed = false;
    const Json stored = readJsonFile(file, parsed);
    if (!parsed) {
      problem(kill, "preferences.json does not parse");
      return;
    }
    std::string why;
    const auto which = whichSave(
        confirmed, [&](std::int64_t k) { return preferencesMismatch(stored, k); }, why);
    if (!which) {
      problem(kill, "preferences.json holds " + why);
      return;
    }
    (*which == 0 ? report_.prefsOld : report_.prefsNew) += 1;
    report_.prefsSaves += confirmed + *which - prefsDone_;
    prefsDone_ = confirmed + *which;
  }

  void problem(int kill, const std::string& what) {
    report_.problems.push_back("after kill " + std::to_string(kill) + ": " + what);
  }

  const KillLoopOptions& options_;
  std::mt19937 random_;
  UniqueFd inotify_;
  // Number of the save last found in each file, 0 for none. A failed check leaves it unchanged, so
  // the next saver starts from the same number again.
  std::int64_t ledgerDone_ = 0;
  std::int64_t prefsDone_ = 0;
  KillLoopReport report_;
};

}  // namespace

KillLoopReport runKillLoop(const KillLoopOptions& options) {
  return KillLoop(options).run();
}

}  // namespace gbx::bench
