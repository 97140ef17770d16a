#pragma once
// Reads and writes the user's preferences in preferences.json. The file is opened
// once, by whichever operation runs first; every later operation uses that open.
// Failures are thrown (the store's error text), and a failed open is the answer
// of every operation from then on.
#include <filesystem>
#include <memory>
#include <string_view>

#include "core/event_loop.hpp"
#include "core/shared_task.hpp"
#include "core/task.hpp"
#include "core/worker_pool.hpp"
#include "platform/store/json_file_store.hpp"
#include "ui/records/preferences.hpp"

namespace gbx::ui {

class PreferencesStore {
 public:
  // The store must outlive every operation it starts.
  PreferencesStore(core::EventLoop& loop, core::WorkerPool& pool, std::filesystem::path dataDir);

  // All five values; a value that is not a JSON boolean reads as its default.
  core::Task<Preferences> loadPreferences();

  // True while none of the five preferences is stored: nothing was ever chosen
  // (no file yet, or one without them). The first setter ends it.
  core::Task<bool> nothingSaved();

  // Each sets its key and completes once the file holds it. Every call writes.
  core::Task<void> saveNotificationsEnabled(bool value);
  core::Task<void> saveWatcherAutostart(bool value);
  core::Task<void> saveHideToTrayOnClose(bool value);
  core::Task<void> saveAutoSyncNewScreenshots(bool value);
  core::Task<void> saveReviewBacklogOnLaunch(bool value);

  // The pause of uploads the user set, if any (a value that cannot be read is none).
  core::Task<std::optional<UploadPauseRecord>> loadUploadPause();
  core::Task<void> saveUploadPause(std::optional<UploadPauseRecord> pause);

 private:
  core::Task<void> saveKey(std::string_view key, Json value);

  core::SharedTask<std::shared_ptr<platform::JsonFileStore>> store_;
};

}  // namespace gbx::ui
