#pragma once
// Kills the store saver (store_saver_main.cpp) with SIGKILL again and again while
// it saves the upload history and the preferences, and checks after every kill
// that each file left behind parses and holds either the last save the saver
// confirmed or the one after it, that nothing was set aside as unreadable, and
// how many temporary files lie around.
//
// Half the kills come at a random moment after the saver has opened its stores;
// the other half come just after it has created a temporary file (seen through
// inotify) plus a random few milliseconds, so they land inside writes, flushes
// and renames.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace gbx::bench {

struct KillLoopOptions {
  std::filesystem::path saver;  // the store_saver program
  std::filesystem::path dataDir;
  int kills = 1000;
  std::uint32_t seed = 1;
  std::int64_t entries = 2000;                     // ledger entries the saves cycle through
  std::chrono::microseconds longestDelay{20'000};  // random kills: at most this long after "ready"
};

struct KillLoopReport {
  int kills = 0;
  int triggeredKills = 0;  // aimed at a write in progress
  int leftTemporary = 0;   // kills after which the killed saver's temporary file was there
  int ledgerOld = 0;       // the file held the last confirmed save
  int ledgerNew = 0;       // the file held the save in progress (or done but not yet confirmed)
  int prefsOld = 0;
  int prefsNew = 0;
  std::size_t mostTemporaries = 0;  // most temporary files in the folder after any kill
  std::int64_t ledgerSaves = 0;     // saves that reached the disk, over all runs
  std::int64_t prefsSaves = 0;
  double seconds = 0;
  std::vector<std::string> problems;  // every broken promise, with the kill it followed
};

[[nodiscard]] KillLoopReport runKillLoop(const KillLoopOptions& options);

}  // namespace gbx::bench
