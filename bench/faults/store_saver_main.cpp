// The store saver: the program's own records (upload history and preferences)
// saving in a child process, for tests and benchmarks that kill it or fill its
// disk.
//
//   store_saver loop <data dir> <ledger saves done> <preference saves done> <entries>
//     Makes ledger and preference saves one after the other, numbered on from
//     the counts given (see save_sequence.hpp), forever. Writes "ready" once the
//     stores are open, then "L <n>" / "P <n>" after each save has completed.
//   store_saver fill <data dir>
//     In a small file system of its own: saves, fills the disk, checks that
//     failed saves leave the files whole and keep the changes, frees the space
//     and checks that the stores write the changes by themselves. Writes one
//     line per check; exits 0 when all held.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "core/spawn.hpp"
#include "core/virtual_loop.hpp"
#include "core/worker_pool.hpp"
#include "faults/save_sequence.hpp"
#include "platform/store/json_file_store.hpp"
#include "ui/records/preferences_store.hpp"
#include "ui/records/upload_history.hpp"

namespace {

using namespace gbx;
namespace fs = std::filesystem;

void say(const std::string& line) {
  const std::string text = line + "\n";
  // Straight to the descriptor: nothing may sit in a buffer when the kill comes.
  (void)::write(STDOUT_FILENO, text.data(), text.size());
}

// Runs a task on the loop to its end; rethrows what it threw.
template <typename T>
T finish(core::VirtualLoop& loop, core::Task<T> task) {
  std::optional<T> result;
  std::exception_ptr error;
  bool done = false;
  core::spawn(
      [](core::Task<T> t, std::optional<T>& out, std::exception_ptr& err, bool& flag) -> core::Task<void> {
        try {
          out.emplace(co_await std::move(t));
        } catch (...) {
          err = std::current_exception();
        }
        flag = true;
      }(std::move(task), result, error, done));
  if (!loop.runUntil([&] { return done; }, std::chrono::minutes(2))) {
    throw std::runtime_error("a save did not finish within two minutes");
  }
  if (error) {
    std::rethrow_exception(error);
  }
  return std::move(*result);
}

void finishVoid(core::VirtualLoop& loop, core::Task<void> task) {
  finish(loop, [](core::Task<void> t) -> core::Task<bool> {
    co_await std::move(t);
    co_return true;
  }(std::move(task)));
}

core::Task<void> savePreference(ui::PreferencesStore& prefs, std::int64_t n) {
  const bool value = bench::preferenceValueFor(n);
  const std::string_view key = bench::preferenceKeyFor(n);
  if (key == ui::preference_keys::notificationsEnabled) {
    co_await prefs.saveNotificationsEnabled(value);
  } else if (key == ui::preference_keys::watcherAutostart) {
    co_await prefs.saveWatcherAutostart(value);
  } else if (key == ui::preference_keys::hideToTrayOnClose) {
    co_await prefs.saveHideToTrayOnClose(value);
  } else if (key == ui::preference_keys::autoSyncNewScreenshots) {
    co_await prefs.saveAutoSyncNewScreenshots(value);
  } else {
    co_await prefs.saveReviewBacklogOnLaunch(value);
  }
}

int saveForever(const fs::path& dataDir, std::int64_t ledgerDone, std::int64_t prefsDone,
                std::int64_t entries) {
  core::VirtualLoop loop;
  core::WorkerPool pool(1);
  ui::UploadHistory history(loop, pool, dataDir);
  ui::PreferencesStore prefs(loop, pool, dataDir);
  (void)finish(loop, history.isUploaded("/"));
  (void)finish(loop, prefs.loadPreferences());
  say("ready");
  for (std::int64_t n = 1;; ++n) {
    const std::int64_t l = ledgerDone + n;
    finishVoid(loop, history.markFailed(bench::ledgerPathFor(l, entries), bench::ledgerErrorFor(l)));
    say("L " + std::to_string(l));
    const std::int64_t p = prefsDone + n;
    finishVoid(loop, savePreference(prefs, p));
    say("P " + std::to_string(p));
  }
}

std::string readWhole(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  // Through rdbuf: GCC 12 reports a null dereference that cannot happen inside an
  // istreambuf_iterator loop in optimised builds.
  text << in.rdbuf();
  return std::move(text).str();
}

// Writes zeros into a file until the file system has no room left.
void fillTheDisk(const fs::path& filler) {
  std::FILE* out = std::fopen(filler.c_str(), "wb");
  if (out == nullptr) {
    throw std::runtime_error("cannot create the filler file");
  }
  const std::string block(4096, '\0');
  while (std::fwrite(block.data(), 1, block.size(), out) == block.size()) {
  }
  std::fclose(out);
}

int fillAndRecover(const fs::path& dataDir) {
  int failures = 0;
  const auto check = [&failures](bool held, const std::string& what) {
    say(std::string(held ? "ok   " : "FAIL ") + what);
    failures += held ? 0 : 1;
  };
  core::VirtualLoop loop;
  core::WorkerPool pool(1);
  ui::UploadHistory history(loop, pool, dataDir);
  ui::PreferencesStore prefs(loop, pool, dataDir);
  const std::string before = "/home/ada/Desktop/Screenshot before.png";
  const std::string during = "/home/ada/Desktop/Screenshot during.png";
  finishVoid(loop, history.markUploaded(before));
  finishVoid(loop, prefs.saveWatcherAutostart(true));
  const std::string ledgerBefore = readWhole(dataDir / "upload-history.json");
  const std::string prefsBefore = readWhole(dataDir / "preferences.json");

  fillTheDisk(dataDir / "filler");
  std::string ledgerError;
  try {
    finishVoid(loop, history.markUploaded(during));
  } catch (const std::exception& e) {
    ledgerError = e.what();
  }
  check(ledgerError.find("No space left on device") != std::string::npos,
        "a ledger save on a full disk fails with the system's text: " + ledgerError);
  check(finish(loop, history.isUploaded(during)), "the ledger keeps the new entry in memory");
  check(readWhole(dataDir / "upload-history.json") == ledgerBefore, "upload-history.json is untouched");
  std::string prefsError;
  try {
    finishVoid(loop, prefs.saveWatcherAutostart(false));
  } catch (const std::exception& e) {
    prefsError = e.what();
  }
  check(prefsError.find("No space left on device") != std::string::npos,
        "a preferences save on a full disk fails: " + prefsError);
  check(!finish(loop, prefs.loadPreferences()).watcherAutostart, "the preferences keep the change in memory");
  check(readWhole(dataDir / "preferences.json") == prefsBefore, "preferences.json is untouched");
  std::size_t names = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dataDir)) {
    ++names;
  }
  check(names == 3, "no temporary file is left behind (" + std::to_string(names) + " names)");

  // Space comes back; nothing else is saved, the stores try again by themselves.
  fs::remove(dataDir / "filler");
  loop.advance(platform::JsonFileStore::kRetryAfterFailure);
  loop.runUntil([&] { return pool.idle() && loop.idle(); });
  const Json ledger = Json::parse(readWhole(dataDir / "upload-history.json"), nullptr, false);
  const bool written = ledger.is_object() && ledger["uploadHistory"]["byPath"].contains(during);
  check(written, "once there is room the ledger writes the entry it kept");
  const Json stored = Json::parse(readWhole(dataDir / "preferences.json"), nullptr, false);
  check(stored.is_object() && stored.value("watcherAutostart", true) == false,
        "once there is room the preferences write the change they kept");
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "loop" && argc == 6) {
      return saveForever(argv[2], std::stoll(argv[3]), std::stoll(argv[4]), std::stoll(argv[5]));
    }
    if (mode == "fill" && argc == 3) {
      return fillAndRecover(argv[2]);
    }
    std::fprintf(stderr,
                 "usage: store_saver loop <dir> <ledger saves> <preference saves> <entries>\n"
                 "       store_saver fill <dir>\n");
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "store_saver: %s\n", e.what());
    return 1;
  }
}
