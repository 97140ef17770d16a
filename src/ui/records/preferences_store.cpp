/*
 * Loads and saves the user's choices and the upload pause as single keys of one JSON store. The
 * constructor hands the open to store_, and each operation awaits that before touching a key, so
 * none can run ahead of it. Reads fall back to a default when a value is absent or of the wrong
 * type, while writes go through saveKey, which throws when the set or the save fails.
 */
#include "ui/records/preferences_store.hpp"

#include <stdexcept>
#include <string>

#include "ui/records/open_store.hpp"

namespace gbx::ui {
namespace {

// A stored value of another type, such as the text "true" or the number 1, counts as absent and
// gives the fallback.
bool readBool(const platform::JsonFileStore& store, std::string_view key, bool fallback) {
  const auto value = store.get(key);
  return value && value->is_boolean() ? value->get<bool>() : fallback;
}

}  // namespace

PreferencesStore::PreferencesStore(core::EventLoop& loop, core::WorkerPool& pool,
                                   std::filesystem::path dataDir)
    : store_(loop, openStoreOrThrow(loop, pool, std::move(dataDir), "preferences.json")) {}

core::Task<Preferences> PreferencesStore::loadPreferences() {
  const auto store = co_await store_;
  const Preferences defaults;
  Preferences prefs;
  prefs.notificationsEnabled =
      readBool(*store, preference_keys::notificationsEnabled, defaults.notificationsEnabled);
  prefs.watcherAutostart = readBool(*store, preference_keys::watcherAutostart, defaults.watcherAutostart);
  prefs.hideToTrayOnClose = readBool(*store, preference_keys::hideToTrayOnClose, defaults.hideToTrayOnClose);
  prefs.autoSyncNewScreenshots =
      readBool(*store, preference_keys::autoSyncNewScreenshots, defaults.autoSyncNewScreenshots);
  prefs.reviewBacklogOnLaunch =
      readBool(*store, preference_keys::reviewBacklogOnLaunch, defaults.reviewBacklogOnLaunch);
  co_return prefs;
}

// Looks at presence, not value: a stored false counts as saved. The pause key is not among those
// checked, so a pause alone still leaves this true.
core::Task<bool> PreferencesStore::nothingSaved() {
  const auto store = co_await store_;
  for (const std::string_view key :
       {preference_keys::notificationsEnabled, preference_keys::watcherAutostart,
        preference_keys::hideToTrayOnClose, preference_keys::autoSyncNewScreenshots,
        preference_keys::reviewBacklogOnLaunch}) {
    if (store->get(key)) {
      co_return false;
    }
  }
  co_return true;
}

// The key is a view that is read after an await, so its text must outlive the task; the callers
// here pass constants. A failed set throws before anything is written to disk, and a failed save
// leaves the new value set in the store.
core::Task<void> PreferencesStore::saveKey(std::string_view key, Json value) {
  const auto store = co_await store_;
  if (auto set = store->set(std::string(key), std::move(value)); !set) {
    throw std::runtime_error(set.error());
  }
  co_await saveOrThrow(*store);
}

core::Task<void> PreferencesStore::saveNotificationsEnabled(bool value) {
  return saveKey(preference_keys::notificationsEnabled, value);
}
core::Task<void> PreferencesStore::saveWatcherAutostart(bool value) {
  return saveKey(preference_keys::watcherAutostart, value);
}
core::Task<void> PreferencesStore::saveHideToTrayOnClose(bool value) {
  return saveKey(preference_keys::hideToTrayOnClose, value);
}
core::Task<void> PreferencesStore::saveAutoSyncNewScreenshots(bool value) {
  return saveKey(preference_keys::autoSyncNewScreenshots, value);
}
core::Task<void> PreferencesStore::saveReviewBacklogOnLaunch(bool value) {
  return saveKey(preference_keys::reviewBacklogOnLaunch, value);
}

core::Task<std::optional<UploadPauseRecord>> PreferencesStore::loadUploadPause() {
  const auto store = co_await store_;
  const auto value = store->get(preference_keys::uploadsPausedUntil);
  // True means paused with no end, so the record is returned with until empty. False, an absent
  // key, a text or a fractional number all end as not paused.
  if (value && value->is_boolean() && value->get<bool>()) {
    co_return UploadPauseRecord{};
  }
  if (value && value->is_number_integer()) {
    co_return UploadPauseRecord{value->get<std::int64_t>()};
  }
  co_return std::nullopt;
}

core::Task<void> PreferencesStore::saveUploadPause(std::optional<UploadPauseRecord> pause) {
  // Ending a pause writes false instead of removing the key. An end time is stored as a number and
  // an open pause as true, the same forms loadUploadPause reads back.
  Json value = false;
  if (pause) {
    value = pause->until ? Json(*pause->until) : Json(true);
  }
  return saveKey(preference_keys::uploadsPausedUntil, std::move(value));
}

}  // namespace gbx::ui
