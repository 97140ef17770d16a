/*
 * Checks a store that keeps boolean preferences in one JSON file. Loading gives the default for a
 * value that is missing or not a JSON boolean, and a setter completes once the file holds its
 * value. The file is opened on first use and only once per store object: later calls share the
 * values in memory, or the error if the open failed. Tests therefore put the file in place before
 * the first call and build a new store to have it read again. Failures arrive as exceptions, which
 * the runner rethrows or turns into text.
 */
#include "ui/records/preferences_store.hpp"

#include <gtest/gtest.h>

#include "core/virtual_loop.hpp"
#include "core/worker_pool.hpp"
#include "integration/records/files.hpp"
#include "integration/records/task_runner.hpp"
#include "platform/store/durable_file.hpp"
#include "support/temp_dir.hpp"

namespace gbx::ui {
namespace {

namespace fs = std::filesystem;
using test::readJson;
using test::run;
using test::writeText;

class PreferencesStoreTest : public ::testing::Test {
 protected:
  test::TempDir temp;
  fs::path dataDir = temp / "app.glimmerbox.desktop";
  fs::path file = dataDir / "preferences.json";
  core::VirtualLoop loop;
  core::WorkerPool pool{2};
  // Built before the test body runs, yet tests can still write the file first, because
  // constructing the store does not read it.
  PreferencesStore prefs{loop, pool, dataDir};
};

TEST_F(PreferencesStoreTest, NothingIsSavedUntilAPreferenceIsStored) {
  EXPECT_TRUE(run(loop, prefs.nothingSaved()));
  // True is also the default of this preference, so storing a value counts even when it changes
  // nothing for the reader.
  run(loop, prefs.saveAutoSyncNewScreenshots(true));
  EXPECT_TRUE(fs::exists(file));
  EXPECT_FALSE(run(loop, prefs.nothingSaved()));
}

TEST_F(PreferencesStoreTest, AFileWithoutAnyPreferenceCountsAsNothingSaved) {
  for (const std::string text : {"{}", R"({"somethingElse":true})", "not json"}) {
    // A store reads its file once, so each text needs its own folder and its own store.
    test::TempDir other;
    writeText(other / "preferences.json", text);
    PreferencesStore store{loop, pool, other.path()};
    EXPECT_TRUE(run(loop, store.nothingSaved())) << text;
  }
  test::TempDir withOne;
  // "yes" is not a boolean and would load as the default, but the presence of the key is what
  // counts here.
  writeText(withOne / "preferences.json", R"({"watcherAutostart":"yes"})");
  PreferencesStore store{loop, pool, withOne.path()};
  EXPECT_FALSE(run(loop, store.nothingSaved())) << "a stored value, even one read as the default, was chosen";
}

TEST_F(PreferencesStoreTest, NoFileGivesTheDefaultsAndCreatesNothing) {
  const Preferences loaded = run(loop, prefs.loadPreferences());
  EXPECT_FALSE(loaded.notificationsEnabled);
  EXPECT_FALSE(loaded.watcherAutostart);
  EXPECT_TRUE(loaded.hideToTrayOnClose);
  EXPECT_TRUE(loaded.autoSyncNewScreenshots);
  EXPECT_TRUE(loaded.reviewBacklogOnLaunch);
  // Loading defaults must not even create the data directory.
  EXPECT_FALSE(fs::exists(dataDir));
}

struct StoredCase {
  const char* name;
  const char* fileText;
  Preferences expected;
  friend void PrintTo(const StoredCase& c, std::ostream* os) { *os << c.name; }
};

// The shared fixture is not parameterised itself, so the parameter interface is added beside it.
class StoredPreferencesTest : public PreferencesStoreTest,
                              public ::testing::WithParamInterface<StoredCase> {};

TEST_P(StoredPreferencesTest, OnlyJsonBooleansCountAndReadingNeverRewrites) {
  writeText(file, GetParam().fileText);
  // Equal text would not reveal a rewrite with the same bytes; a save replaces the file, so an
  // unchanged inode does.
  const auto inode = test::inodeOf(file);
  EXPECT_EQ(run(loop, prefs.loadPreferences()), GetParam().expected);
  EXPECT_EQ(test::readText(file), GetParam().fileText);
  EXPECT_EQ(test::inodeOf(file), inode);
}

constexpr Preferences kDefaults{};
// The order is notifications, watcher, hide to tray, auto sync, review backlog. The defaults are
// false, false, true, true, true, so every field differs here.
constexpr Preferences kAllFlipped{true, true, false, false, false};

// Wrong types are also tried on preferences that default to true: if 0 or null were read as false,
// hideToTrayOnClose would come out false and the case would fail. OtherKeysIgnored shows that key
// names are case-sensitive.
INSTANTIATE_TEST_SUITE_P(
    Files, StoredPreferencesTest,
    ::testing::Values(
        StoredCase{"AllFlipped",
                   R"({"notificationsEnabled":true,"watcherAutostart":true,"hideToTrayOnClose":false,)"
                   R"("autoSyncNewScreenshots":false,"reviewBacklogOnLaunch":false})",
                   kAllFlipped},
        StoredCase{"OnlyHideToTray", R"({"hideToTrayOnClose":false})", {false, false, false, true, true}},
        StoredCase{"StringTrue", R"({"notificationsEnabled":"true","watcherAutostart":"true"})", kDefaults},
        StoredCase{"Nulls", R"({"hideToTrayOnClose":null,"notificationsEnabled":null})", kDefaults},
        StoredCase{"Numbers", R"({"notificationsEnabled":1,"hideToTrayOnClose":0})", kDefaults},
        StoredCase{"Containers", R"({"watcherAutostart":[true],"reviewBacklogOnLaunch":{"value":false}})",
                   kDefaults},
        StoredCase{"OtherKeysIgnored", R"({"NotificationsEnabled":true,"extra":false})", kDefaults},
        StoredCase{"NotJson", "{not json", kDefaults}, StoredCase{"NotAnObject", "[true,false]", kDefaults}),
    [](const auto& param) { return std::string(param.param.name); });

// Pairs a key in the file with the setter that must write it, so one test body covers every
// setter.
struct SetterCase {
  const char* key;
  core::Task<void> (PreferencesStore::*setter)(bool);
  friend void PrintTo(const SetterCase& c, std::ostream* os) { *os << c.key; }
};

class PreferenceSetterTest : public PreferencesStoreTest, public ::testing::WithParamInterface<SetterCase> {};

TEST_P(PreferenceSetterTest, FileHoldsTheValueWhenTheSetterCompletes) {
  const auto [key, setter] = GetParam();
  // One of the two values is always the preference's default, so this also shows that a default is
  // written out rather than left off.
  for (const bool value : {true, false}) {
    // The parentheses around prefs.*setter are required, because a call binds more tightly than
    // the member pointer operator.
    run(loop, (prefs.*setter)(value));
    // Compares the whole file: a setter writes its own key and does not fill in defaults for the
    // others.
    EXPECT_EQ(readJson(file), (Json{{key, value}})) << key << " = " << value;
  }
}

TEST_P(PreferenceSetterTest, SettingTheSameValueStillWritesTheFile) {
  const auto [key, setter] = GetParam();
  run(loop, (prefs.*setter)(true));
  // With the file gone, only a real write can bring it back, so a setter that skipped unchanged
  // values would fail here.
  fs::remove(file);
  run(loop, (prefs.*setter)(true));
  EXPECT_EQ(readJson(file), (Json{{key, true}}));
}

// The keys double as test names, which works because they consist of letters only.
INSTANTIATE_TEST_SUITE_P(
    Keys, PreferenceSetterTest,
    ::testing::Values(SetterCase{"notificationsEnabled", &PreferencesStore::saveNotificationsEnabled},
                      SetterCase{"watcherAutostart", &PreferencesStore::saveWatcherAutostart},
                      SetterCase{"hideToTrayOnClose", &PreferencesStore::saveHideToTrayOnClose},
                      SetterCase{"autoSyncNewScreenshots", &PreferencesStore::saveAutoSyncNewScreenshots},
                      SetterCase{"reviewBacklogOnLaunch", &PreferencesStore::saveReviewBacklogOnLaunch}),
    [](const auto& param) { return std::string(param.param.key); });

TEST_F(PreferencesStoreTest, SetterKeepsTheOtherStoredValues) {
  // One neighbour is a known preference and the other a key the store has no setter for; both must
  // survive.
  writeText(file, R"({"hideToTrayOnClose":false,"somethingElse":"kept"})");
  run(loop, prefs.saveWatcherAutostart(true));
  EXPECT_EQ(readJson(file),
            (Json{{"hideToTrayOnClose", false}, {"somethingElse", "kept"}, {"watcherAutostart", true}}));
}

TEST_F(PreferencesStoreTest, CorruptFileReadsDefaultsAndIsKeptAsideWhenTheFirstSetterReplacesIt) {
  writeText(file, "{\"watcherAutostart\": tru");
  // Loading reports the defaults and leaves the corrupt file alone; it is moved aside only when
  // the setter below saves.
  EXPECT_EQ(run(loop, prefs.loadPreferences()), kDefaults);
  run(loop, prefs.saveNotificationsEnabled(true));
  EXPECT_EQ(readJson(file), (Json{{"notificationsEnabled", true}}));
  EXPECT_EQ(test::readText(platform::asidePathFor(file, loop.now())), "{\"watcherAutostart\": tru");
}

TEST_F(PreferencesStoreTest, TheFileIsReadOnceForTheWholeRun) {
  writeText(file, R"({"watcherAutostart":true})");
  EXPECT_TRUE(run(loop, prefs.loadPreferences()).watcherAutostart);
  // Changes the file behind the store's back. The second load still answers true, from the values
  // read the first time.
  writeText(file, R"({"watcherAutostart":false})");
  EXPECT_TRUE(run(loop, prefs.loadPreferences()).watcherAutostart);
}

TEST_F(PreferencesStoreTest, OperationsStartedTogetherShareOneOpenAndLoseNoValue) {
  // Started before the open has finished: each must wait for that same open, or
  // one setter's save would write a store that lacks the other's value.
  auto first = test::start(prefs.saveWatcherAutostart(true));
  auto second = test::start(prefs.saveHideToTrayOnClose(false));
  auto load = test::start(prefs.loadPreferences());
  ASSERT_TRUE(loop.runUntil([&] { return first->done && second->done && load->done; }));
  // done is also set when a task throws, so the errors have to be checked separately.
  ASSERT_FALSE(first->error);
  ASSERT_FALSE(second->error);
  EXPECT_EQ(readJson(file), (Json{{"hideToTrayOnClose", false}, {"watcherAutostart", true}}));
  // The load was started last and sees both setters' values: watcher true and hide to tray false,
  // with the rest at their defaults.
  EXPECT_EQ(*load->value, (Preferences{false, true, false, true, true}));
}

TEST_F(PreferencesStoreTest, FailedSaveReachesTheCallerAndTheValueGoesOutWithTheNextSave) {
  // A first good save creates the file, so there is known content to compare after the failed one.
  run(loop, prefs.saveWatcherAutostart(true));
  const auto tmp = platform::temporaryPathFor(file);
  fs::create_directories(tmp / "blocker");
  EXPECT_EQ(test::runExpectingError(loop, prefs.saveNotificationsEnabled(true)),
            "cannot create " + tmp.string() + ": Is a directory");
  EXPECT_EQ(readJson(file), (Json{{"watcherAutostart", true}}));
  // The failed value stays in memory: loads return it although the file lacks it.
  EXPECT_TRUE(run(loop, prefs.loadPreferences()).notificationsEnabled);

  fs::remove_all(tmp);
  // Sets a different preference, yet the file must then also gain notificationsEnabled from the
  // failed save.
  run(loop, prefs.saveReviewBacklogOnLaunch(false));
  EXPECT_EQ(
      readJson(file),
      (Json{{"notificationsEnabled", true}, {"reviewBacklogOnLaunch", false}, {"watcherAutostart", true}}));
}

TEST_F(PreferencesStoreTest, FailedOpenIsTheAnswerOfEveryLaterOperation) {
  fs::create_directories(file);  // cannot be read as a file
  const std::string expected = "cannot read " + file.string() + ": Is a directory";
  EXPECT_EQ(test::runExpectingError(loop, prefs.loadPreferences()), expected);
  // Removing the obstacle changes nothing for this store: the failed open is remembered and not
  // tried again.
  fs::remove(file);
  EXPECT_EQ(test::runExpectingError(loop, prefs.saveWatcherAutostart(true)), expected);
  EXPECT_EQ(test::runExpectingError(loop, prefs.loadPreferences()), expected);
  // A setter that fails on the remembered error must not create the file either.
  EXPECT_FALSE(fs::exists(file));
}

}  // namespace
}  // namespace gbx::ui
