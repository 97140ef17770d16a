/*
 * Runs the watcher thread in two ways: against real folders through a WatcherProbe, and against a
 * ScriptedFacility whose items the test delivers itself. The fixture starts the thread, which
 * sends announcements to recorder_ and error lines to errors_, and leaves its outcome in result_,
 * to be read after the join. Absence is checked by order: a later item is delivered or a sentinel
 * written, its announcement is awaited, and the recorded list is then compared. The last tests
 * call watcher_thread_main, which turns the outcome into a printed line or a start report.
 */
#include "host/watcher/watcher_thread.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <set>
#include <thread>

#include "support/temp_dir.hpp"
#include "watch_probes.hpp"

namespace gbx::host::test {
namespace {

using platform::ChangeKind;
using platform::ChangeNotification;

// A facility the test drives by hand: it records what it is asked and lets the
// test deliver items through the callback it was given.
struct ScriptedFacility {
  // Shared by pointer because the factory copies it: the test and the facility created inside the
  // thread then use the same slot. The slot stays empty until the factory has run.
  std::shared_ptr<Observed<platform::WatchCallback>> callback =
      std::make_shared<Observed<platform::WatchCallback>>();
  // Both texts are copied when factory() is called, so they must be set before that. An empty text
  // lets the step succeed.
  std::string createError;
  std::string registerError;
  // Folders whose registration is refused ("Permission denied") while they are in the set.
  std::shared_ptr<Observed<std::set<std::filesystem::path>>> refused =
      std::make_shared<Observed<std::set<std::filesystem::path>>>();

  // The lambda holds its own copies and never refers back to this struct, so it may outlive the
  // ScriptedFacility it came from.
  [[nodiscard]] platform::FolderWatcherFactory factory() const {
    return [callback = callback, createError = createError, registerError = registerError,
            refused = refused](platform::WatchCallback cb)
               -> std::expected<std::unique_ptr<platform::FolderWatcher>, std::string> {
      if (!createError.empty()) {
        return std::unexpected(createError);
      }
      // Reached only when creation succeeds. After a createError the slot is never filled, and
      // deliver() has nothing to call.
      callback->update([&](platform::WatchCallback& stored) { stored = std::move(cb); });
      return std::unique_ptr<platform::FolderWatcher>(std::make_unique<Scripted>(registerError, refused));
    };
  }
  // Unlike the two error texts, this also takes effect after the thread has started, because the
  // set is shared and looked up at each registration.
  void refuse(const std::filesystem::path& folder, bool refuse = true) const {
    refused->update([&](auto& set) {
      if (refuse) {
        set.insert(folder);
      } else {
        set.erase(folder);
      }
    });
  }
  // Waits until the thread has created its facility, so a test may call it right after start().
  // The callback runs on the test's own thread. A failed ASSERT leaves only this function, not the
  // test that called it.
  void deliver(platform::WatchItem item) const {
    ASSERT_TRUE(callback->waitUntil([](platform::WatchCallback& cb) { return static_cast<bool>(cb); }));
    callback->read([&](platform::WatchCallback& cb) {
      cb(std::move(item));
      return 0;
    });
  }

 private:
  struct Scripted final : platform::FolderWatcher {
    Scripted(std::string error, std::shared_ptr<Observed<std::set<std::filesystem::path>>> refused)
        : error_(std::move(error)), refused_(std::move(refused)) {}
    // A fixed registerError wins over the refused set and applies to every folder. A refused
    // folder gets a text that names it, such as "cannot watch /a/b: Permission denied" for /a/b.
    std::expected<void, std::string> watchFolder(const std::filesystem::path& folder) override {
      if (!error_.empty()) {
        return std::unexpected(error_);
      }
      if (refused_->read([&](auto& set) { return set.contains(folder); })) {
        return std::unexpected("cannot watch " + folder.string() + ": Permission denied");
      }
      return {};
    }
    // Nothing to undo here; a test that wants to see removals wraps this facility in a
    // WatcherProbe.
    void unwatchFolder(const std::filesystem::path&) override {}
    std::string error_;
    std::shared_ptr<Observed<std::set<std::filesystem::path>>> refused_;
  };
};

class WatcherThread : public ::testing::Test {
 protected:
  // The folder has to exist before the start, otherwise the thread would wait on its parent
  // instead of watching it.
  void SetUp() override {
    desktop_ = temp_.path() / "Desktop";
    std::filesystem::create_directories(desktop_);
  }
  // Runs even when an ASSERT has ended the test early. A std::thread that is still joinable when
  // destroyed would terminate the whole test program.
  void TearDown() override { stopAndJoin(); }

  // Folders and factory are moved into the closure, so the thread does not depend on the caller's
  // locals. Only fixture members are reached through this, and they live until after TearDown.
  void start(std::vector<std::filesystem::path> folders, platform::FolderWatcherFactory factory) {
    thread_ = std::thread([this, folders = std::move(folders), factory = std::move(factory)] {
      result_ = run_watcher_thread(recorder_.emitter(), folders, stop_,
                                   WatcherEnvironment{factory, errors_.sink()});
    });
  }
  // Waiting for the registration matters: a file written before it could go unnoticed, and the
  // test would then wait for an announcement that never comes.
  void startOnDesktop() {
    start({desktop_}, probe_.factory());
    ASSERT_TRUE(probe_.waitUntilRegistered(desktop_));
  }
  // Does nothing when the test has already joined the thread or never started it, so TearDown can
  // call it in every case.
  void stopAndJoin() {
    if (thread_.joinable()) {
      stop_->send(StopMessage{});
      thread_.join();
    }
  }
  // The temporary stream is closed at the end of the statement, so the content has been handed
  // over to the file when this returns. An existing file is truncated.
  void write(const std::filesystem::path& path) { std::ofstream(path) << "png bytes"; }
  // Once this screenshot is announced, everything written before it has been handled.
  void writeSentinel() {
    write(desktop_ / "Screenshot sentinel.png");
    ASSERT_TRUE(recorder_.waitForPath(desktop_ / "Screenshot sentinel.png"));
  }

  gbx::test::TempDir temp_;
  std::filesystem::path desktop_;
  EventRecorder recorder_;
  ErrorLines errors_;
  WatcherProbe probe_;
  std::shared_ptr<StopChannel> stop_ = core::makeChannel<StopMessage>();
  // A default std::expected<void, ...> counts as success, so this says nothing until the thread
  // has been joined. The thread writes it without a lock, which is another reason to join first.
  std::expected<void, std::string> result_;
  std::thread thread_;
};

TEST_F(WatcherThread, AnnouncesAScreenshotWithItsAbsolutePath) {
  startOnDesktop();
  const auto file = desktop_ / "Screenshot 2024-05-01 at 10.22.31.png";
  write(file);
  ASSERT_TRUE(recorder_.waitForPath(file));
  // Only the first event is compared, so the test does not depend on how many changes a single
  // write produces.
  const auto events = recorder_.events();
  EXPECT_EQ(events.front().name, "screenshot-created");
  EXPECT_EQ(events.front().payload, (Json{{"path", file.string()}}));
}

TEST_F(WatcherThread, AnnouncesARenameUnderTheNewName) {
  // Written before the start and under a name that does not qualify, so the rename is the only
  // thing that can lead to an announcement.
  write(desktop_ / "tmp.png");
  startOnDesktop();
  std::filesystem::rename(desktop_ / "tmp.png", desktop_ / "Screenshot 1.png");
  EXPECT_TRUE(recorder_.waitForPath(desktop_ / "Screenshot 1.png"));
}

TEST_F(WatcherThread, NeverAnnouncesHiddenOtherOrNestedFilesNorDeletions) {
  // Exists before the watch begins, so its removal is the only change to it that the thread can
  // see.
  write(desktop_ / "Screenshot old.png");
  std::filesystem::create_directories(desktop_ / "sub");
  startOnDesktop();
  write(desktop_ / ".Screenshot 1.png");
  write(desktop_ / "notes.txt");
  write(desktop_ / "photo.png");
  write(desktop_ / "sub" / "Screenshot 1.png");
  std::filesystem::remove(desktop_ / "Screenshot old.png");
  writeSentinel();
  // Compares every entry instead of the whole list, because the sentinel itself may be announced
  // more than once.
  for (const auto& path : recorder_.paths()) {
    EXPECT_EQ(path, (desktop_ / "Screenshot sentinel.png").string());
  }
}

TEST_F(WatcherThread, AMissingFolderIsWaitedForOnItsNearestExistingParent) {
  // Neither "missing" nor "deeper" exists, so the walk upwards ends at the temp folder. That is
  // why the expected registrations are the temp folder, then the Desktop, in the order the folders
  // were given.
  const auto missing = temp_.path() / "missing" / "deeper";
  start({missing, desktop_}, probe_.factory());
  ASSERT_TRUE(probe_.waitUntilRegistered(desktop_));
  EXPECT_EQ(probe_.counts().registered, (std::vector<std::filesystem::path>{temp_.path(), desktop_}));

  // With every folder missing and no parent to wait on, the thread would watch
  // nothing: it ends at once with the reason instead of running blind.
  WatcherProbe allMissing;
  // Called on the test's own thread, since it has to return without a stop. The relative name has
  // an empty parent path, so there is nowhere to wait.
  const auto result =
      run_watcher_thread(recorder_.emitter(), {"relative-missing"}, core::makeChannel<StopMessage>(),
                         {allMissing.factory(), errors_.sink()});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "none of the screenshot folders can be watched");
  EXPECT_TRUE(allMissing.counts().registered.empty());
  // The facility was created although nothing could be registered, and it has been released by the
  // time the error is returned.
  EXPECT_EQ(allMissing.counts().destroyed, 1);
}

TEST_F(WatcherThread, StopsOnAStopMessageAndReleasesTheFacility) {
  startOnDesktop();
  write(desktop_ / "Screenshot 1.png");
  ASSERT_TRUE(recorder_.waitForPath(desktop_ / "Screenshot 1.png"));
  stop_->send(StopMessage{});
  ASSERT_TRUE(probe_.waitUntilDestroyed(1));
  // Joined here and not left to TearDown, because result_ may be read only after the thread has
  // ended.
  thread_.join();
  EXPECT_TRUE(result_.has_value());
}

// The thread sleeps with no time limit between items: a stop must reach it
// whether it came before the thread began waiting or while it waits idle.
TEST_F(WatcherThread, AStopEndsTheThreadWhetherSentBeforeItWaitsOrWhileItSleeps) {
  for (const bool stopFirst : {true, false}) {
    SCOPED_TRACE(stopFirst ? "stop sent before the start" : "stop sent while idle");
    // Each round gets its own probe and stop channel, so neither the counts nor a stop message of
    // the first round can reach the second.
    WatcherProbe probe;
    auto stop = core::makeChannel<StopMessage>();
    if (stopFirst) {
      stop->send(StopMessage{});
    }
    // Starts as an error because the default would already be a success; the last check then
    // proves that the function returned and set it.
    std::expected<void, std::string> result = std::unexpected("not run");
    std::thread thread([&] {
      result = run_watcher_thread(recorder_.emitter(), {desktop_}, stop, {probe.factory(), errors_.sink()});
    });
    // Expected in both rounds: even with the stop already queued, the thread first registers its
    // folder and only then ends.
    ASSERT_TRUE(probe.waitUntilRegistered(desktop_));
    if (!stopFirst) {
      stop->send(StopMessage{});
    }
    ASSERT_TRUE(probe.waitUntilDestroyed(1));
    thread.join();
    EXPECT_TRUE(result.has_value());
  }
  EXPECT_TRUE(recorder_.events().empty());
}

TEST_F(WatcherThread, OnlyCreationAndModificationOfQualifyingPathsAreAnnounced) {
  ScriptedFacility facility;
  start({desktop_}, facility.factory());
  const std::filesystem::path shot = desktop_ / "Screenshot 1.png";
  // The path qualifies in each of these items, so the kind alone is what keeps them from being
  // announced.
  for (ChangeKind kind :
       {ChangeKind::Unspecified, ChangeKind::Access, ChangeKind::Removal, ChangeKind::Other}) {
    facility.deliver(ChangeNotification{kind, {shot}});
  }
  // One item can carry several paths and each is judged by itself: "a.txt" is dropped while
  // "Screenshot 2.png" from the same item is kept.
  facility.deliver(
      ChangeNotification{ChangeKind::Creation, {desktop_ / "a.txt", desktop_ / "Screenshot 2.png"}});
  facility.deliver(ChangeNotification{ChangeKind::Modification, {shot, desktop_ / "Screen Shot 3.JPG"}});
  ASSERT_TRUE(recorder_.waitForPath(desktop_ / "Screen Shot 3.JPG"));
  // The exact list proves order as well as content. None of these files exists on disk, so kind
  // and path are enough for an announcement; "Screen Shot" and an upper-case extension qualify
  // too.
  EXPECT_EQ(recorder_.paths(),
            (std::vector<std::string>{(desktop_ / "Screenshot 2.png").string(), shot.string(),
                                      (desktop_ / "Screen Shot 3.JPG").string()}));
}

TEST_F(WatcherThread, AnnouncedPathsThatAreNotTextCarryReplacementCharacters) {
  // The byte ff can never occur in UTF-8. The escape ends before the "m", which is not a
  // hexadecimal digit.
  const auto folder = temp_.path() / "ho\xffme";
  std::filesystem::create_directories(folder);
  ScriptedFacility facility;
  start({folder}, facility.factory());
  facility.deliver(ChangeNotification{ChangeKind::Creation, {folder / "Screenshot 1.png"}});
  // The bytes ef bf bd are the UTF-8 form of U+FFFD, the replacement character: one bad byte
  // becomes one such character, and the rest of the path is unchanged.
  ASSERT_TRUE(recorder_.waitForPath(temp_.path() / "ho\xef\xbf\xbdme" / "Screenshot 1.png"));
}

TEST_F(WatcherThread, OnlyEntriesDirectlyInAScreenshotFolderAreAnnounced) {
  ScriptedFacility facility;
  start({desktop_}, facility.factory());
  // Reported by a watch of a parent, or about the folder itself: not a screenshot of the folder.
  facility.deliver(ChangeNotification{ChangeKind::Creation, {temp_.path() / "Screenshot parent.png"}});
  facility.deliver(ChangeNotification{ChangeKind::Creation, {desktop_ / "sub" / "Screenshot deep.png"}});
  facility.deliver(ChangeNotification{ChangeKind::Creation, {desktop_ / "Screenshot 1.png"}});
  ASSERT_TRUE(recorder_.waitForPath(desktop_ / "Screenshot 1.png"));
  EXPECT_EQ(recorder_.paths(), std::vector<std::string>{(desktop_ / "Screenshot 1.png").string()});
}

TEST_F(WatcherThread, AFacilityErrorIsReportedAndWatchingGoesOn) {
  ScriptedFacility facility;
  start({desktop_}, facility.factory());
  facility.deliver(platform::WatchError{"the inotify event queue overflowed; some changes were missed"});
  facility.deliver(ChangeNotification{ChangeKind::Creation, {desktop_ / "Screenshot 1.png"}});
  ASSERT_TRUE(recorder_.waitForPath(desktop_ / "Screenshot 1.png"));
  // No wait is needed: the error was delivered before the screenshot, so its line is there once
  // the screenshot has been announced.
  EXPECT_EQ(errors_.lines(),
            std::vector<std::string>{
                "watch event error: the inotify event queue overflowed; some changes were missed\n"});
}

TEST_F(WatcherThread, AFailedEmissionIsIgnoredAndWatchingGoesOn) {
  ScriptedFacility facility;
  // Held through a shared pointer because an atomic cannot be copied, while a callable kept in a
  // std::function must be.
  auto failFirst = std::make_shared<std::atomic<bool>>(true);
  const EventEmitter record = recorder_.emitter();
  // Built by hand because start() passes the recorder's emitter directly. The locals are captured
  // by copy: the thread is joined in TearDown, after they are gone.
  thread_ = std::thread([&, failFirst, record, factory = facility.factory()] {
    result_ = run_watcher_thread(
        [failFirst, record](std::string_view event, Json payload) {
          // exchange returns the old value, so this is true for the first emission only:
          // Screenshot 1 throws, Screenshot 2 is recorded.
          if (failFirst->exchange(false)) {
            throw std::runtime_error("emission failed");
          }
          record(event, std::move(payload));
        },
        {desktop_}, stop_, WatcherEnvironment{factory, errors_.sink()});
  });
  facility.deliver(ChangeNotification{ChangeKind::Creation, {desktop_ / "Screenshot 1.png"}});
  facility.deliver(ChangeNotification{ChangeKind::Creation, {desktop_ / "Screenshot 2.png"}});
  ASSERT_TRUE(recorder_.waitForPath(desktop_ / "Screenshot 2.png"));
  // The failed announcement is neither tried again nor written as an error line.
  EXPECT_EQ(recorder_.paths(), std::vector<std::string>{(desktop_ / "Screenshot 2.png").string()});
  EXPECT_TRUE(errors_.lines().empty());
}

TEST_F(WatcherThread, AStopThatArrivesDuringTheWaitWinsOverTheItemThatEndsIt) {
  ScriptedFacility facility;
  start({desktop_}, facility.factory());
  facility.deliver(ChangeNotification{ChangeKind::Creation, {desktop_ / "Screenshot 1.png"}});
  ASSERT_TRUE(recorder_.waitForPath(desktop_ / "Screenshot 1.png"));
  // The stop goes first and the item second. Whichever of them wakes the thread, it must look at
  // the stop before it handles Screenshot 2.
  stop_->send(StopMessage{});
  facility.deliver(ChangeNotification{ChangeKind::Creation, {desktop_ / "Screenshot 2.png"}});
  thread_.join();
  EXPECT_EQ(recorder_.paths(), std::vector<std::string>{(desktop_ / "Screenshot 1.png").string()});
}

TEST_F(WatcherThread, WhatTheLookIntoANewFolderAnnouncedIsNotAnnouncedAgainForTheSameState) {
  const auto folder = temp_.path() / "Screenshots";
  ScriptedFacility facility;
  // The probe wraps the scripted facility, so the test can both deliver items and see which
  // folders are registered and given up.
  WatcherProbe probe(facility.factory());
  start({folder}, probe.factory());
  ASSERT_TRUE(probe.waitUntilRegistered(temp_.path()));

  // The scripted facility does not see the disk. The thread learns of the folder only from the
  // item delivered below and has to find the file by looking inside.
  std::filesystem::create_directories(folder);
  write(folder / "Screenshot 1.png");
  facility.deliver(ChangeNotification{ChangeKind::Creation, {folder}});
  ASSERT_TRUE(recorder_.waitForPath(folder / "Screenshot 1.png"));
  EXPECT_EQ(probe.counts().unregistered, std::vector<std::filesystem::path>{temp_.path()});

  // Queued while the folder was looked into: the same file in the same state.
  facility.deliver(ChangeNotification{ChangeKind::Modification, {folder / "Screenshot 1.png"}});
  facility.deliver(ChangeNotification{ChangeKind::Creation, {folder / "Screenshot sentinel 1.png"}});
  ASSERT_TRUE(recorder_.waitForPath(folder / "Screenshot sentinel 1.png"));
  // The one announcement comes from the look into the folder; the Modification that followed was
  // dropped because the file had not changed since.
  EXPECT_EQ(recorder_.countOf(folder / "Screenshot 1.png"), 1);

  // Written again afterwards: news, announced as usual from then on.
  std::ofstream(folder / "Screenshot 1.png", std::ios::app) << " more bytes";
  facility.deliver(ChangeNotification{ChangeKind::Modification, {folder / "Screenshot 1.png"}});
  facility.deliver(ChangeNotification{ChangeKind::Modification, {folder / "Screenshot 1.png"}});
  facility.deliver(ChangeNotification{ChangeKind::Creation, {folder / "Screenshot sentinel 2.png"}});
  ASSERT_TRUE(recorder_.waitForPath(folder / "Screenshot sentinel 2.png"));
  // One from the look plus one for each of the two Modifications after the append makes 3. Once
  // the file has changed, even an identical second item is announced.
  EXPECT_EQ(recorder_.countOf(folder / "Screenshot 1.png"), 3);
}

TEST_F(WatcherThread, AParentThatCannotBeWatchedIsReportedAndTheOtherFoldersWork) {
  ScriptedFacility facility;
  facility.refuse(temp_.path());
  start({temp_.path() / "missing", desktop_}, facility.factory());
  // A refused parent is only an error line here, since the Desktop can still be watched and keeps
  // the thread running.
  ASSERT_TRUE(errors_.waitForCount(1));
  EXPECT_EQ(errors_.lines(), std::vector<std::string>{"watch event error: cannot watch " +
                                                      temp_.path().string() + ": Permission denied\n"});
  facility.deliver(ChangeNotification{ChangeKind::Creation, {desktop_ / "Screenshot 1.png"}});
  EXPECT_TRUE(recorder_.waitForPath(desktop_ / "Screenshot 1.png"));
}

TEST_F(WatcherThread, AStartThatLeavesNothingWatchedEndsTheThread) {
  ScriptedFacility facility;
  facility.refuse(temp_.path());
  start({temp_.path() / "missing", temp_.path() / "also missing"}, facility.factory());
  // Joins without sending a stop, so the thread has to end by itself. Both folders fall back to
  // the same refused parent, and its refusal becomes the result.
  thread_.join();
  ASSERT_FALSE(result_.has_value());
  EXPECT_EQ(result_.error(), "cannot watch " + temp_.path().string() + ": Permission denied");
}

TEST_F(WatcherThread, AFolderThatAppearsButCannotBeWatchedIsTriedAgainOnItsNextChange) {
  const auto folder = temp_.path() / "Screenshots";
  ScriptedFacility facility;
  // Refused from the outset, yet the start succeeds: the folder does not exist, so the thread
  // registers its parent.
  facility.refuse(folder);
  WatcherProbe probe(facility.factory());
  start({folder}, probe.factory());
  // Once an item is handled the thread has settled its folders: the folder is then
  // surely waited for, not found at the start (where a refusal ends the thread).
  facility.deliver(platform::WatchError{"settled"});
  ASSERT_TRUE(errors_.waitForCount(1));
  EXPECT_EQ(probe.counts().registered, std::vector<std::filesystem::path>{temp_.path()});
  std::filesystem::create_directories(folder);
  facility.deliver(ChangeNotification{ChangeKind::Creation, {folder}});
  ASSERT_TRUE(errors_.waitForCount(2));
  EXPECT_EQ(errors_.lines(), (std::vector<std::string>{"watch event error: settled\n",
                                                       "watch event error: cannot watch " + folder.string() +
                                                           ": Permission denied\n"}));
  // Its permissions change (say): the parent, still watched, tells of it.
  facility.refuse(folder, false);
  // Written before the item is delivered, so the file is already there when the second try
  // succeeds and the thread looks inside.
  write(folder / "Screenshot 1.png");
  facility.deliver(ChangeNotification{ChangeKind::Modification, {folder}});
  ASSERT_TRUE(probe.waitUntilRegistered(folder));
  EXPECT_TRUE(recorder_.waitForPath(folder / "Screenshot 1.png"));
  EXPECT_EQ(errors_.lines().size(), 2U);
}

// An empty error text means that step succeeds, so each case fails at exactly one step, and
// expected is the text the thread must return.
struct FailureCase {
  const char* name;
  std::string createError;
  std::string registerError;
  std::string expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << c.name;
}

class WatcherThreadFailure : public WatcherThread, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(WatcherThreadFailure, EndsTheThreadWithTheFacilitysError) {
  ScriptedFacility facility;
  facility.createError = GetParam().createError;
  facility.registerError = GetParam().registerError;
  // Listed twice, and the result is still the plain error text. A folder that exists but cannot be
  // registered ends the thread, unlike one that appears later.
  start({desktop_, desktop_}, facility.factory());
  thread_.join();
  ASSERT_FALSE(result_.has_value());
  EXPECT_EQ(result_.error(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, WatcherThreadFailure,
                         ::testing::Values(FailureCase{"Create", "no instances left", "",
                                                       "no instances left"},
                                           FailureCase{"Register", "", "cannot watch it", "cannot watch it"}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(WatcherThreadMain, WritesTheFailureToStandardError) {
  ScriptedFacility facility;
  facility.createError = "cannot create an inotify watcher: Too many open files";
  ::testing::internal::CaptureStderr();
  // No error sink is given, so the default one is used and the line lands on standard error. The
  // call returns by itself because creation fails.
  watcher_thread_main([](std::string_view, Json) {}, {"/tmp"}, core::makeChannel<StopMessage>(),
                      WatcherEnvironment{facility.factory()});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "watcher failed: cannot create an inotify watcher: Too many open files\n");
}

// The start is reported once: the failure when the folders cannot be watched,
// success as soon as they are (before any change is handled).
TEST(WatcherThreadMain, ReportsHowTheStartWentOnce) {
  struct Case {
    const char* name;
    std::string createError;
    std::vector<std::expected<void, std::string>> reports;
  };
  const Case cases[] = {
      {"refused", "no instances left", {std::unexpected(std::string("no instances left"))}},
      {"watching", "", {std::expected<void, std::string>{}}},
  };
  for (const auto& c : cases) {
    ScriptedFacility facility;
    facility.createError = c.createError;
    auto stop = core::makeChannel<StopMessage>();
    std::vector<std::expected<void, std::string>> reports;
    // The "refused" case ends by itself. The "watching" case ends only because the report callback
    // sends the stop, so a start that is never reported would leave the join waiting.
    std::thread thread([&] {
      watcher_thread_main([](std::string_view, Json) {}, {"/tmp"}, stop,
                          WatcherEnvironment{facility.factory(), [](const std::string&) {}},
                          [&reports, stop](std::expected<void, std::string> outcome) {
                            reports.push_back(std::move(outcome));
                            stop->send(StopMessage{});  // seen once the start is reported
                          });
    });
    thread.join();
    // Comparing whole vectors checks the number of reports too: a second one would fail even if it
    // were equal to the first.
    EXPECT_EQ(reports, c.reports) << c.name;
  }
}

}  // namespace
}  // namespace gbx::host::test
