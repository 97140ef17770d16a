/*
 * Checks the folder watcher against real kernel events on temporary folders, and its recovery with
 * failures armed through FaultyInotifyCalls. Reports arrive on the watcher's delivery thread and
 * are collected in a shared Observed state, on which the test thread waits for a condition instead
 * of sleeping. That something is not reported is shown with a sentinel file: once its creation has
 * arrived, earlier events have too. The recovery tests follow one pattern: start a healthy
 * watcher, arm a failure, touch a file so that the delivery thread runs into it, then check
 * errors, pauses and renewed reports.
 */
#include "platform/watch/inotify_folder_watcher.hpp"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>

#include <fstream>
#include <latch>

#include "faulty_inotify_calls.hpp"
#include "platform/watch/inotify_event_kind.hpp"
#include "support/temp_dir.hpp"
#include "watch_probes.hpp"

namespace gbx::platform {
namespace {

using host::test::Observed;

// The kind is empty for a mask that stands for no change in a folder.
struct MaskCase {
  std::uint32_t mask;
  std::optional<ChangeKind> kind;
};

// GoogleTest finds this by argument-dependent lookup and uses it to show the parameter; otherwise
// it would print the raw bytes of the struct.
void PrintTo(const MaskCase& c, std::ostream* os) {
  *os << "mask_0x" << std::hex << c.mask;
}

class InotifyEventKind : public ::testing::TestWithParam<MaskCase> {};

TEST_P(InotifyEventKind, MapsKernelEventsOntoChangeKinds) {
  EXPECT_EQ(change_kind_for(GetParam().mask), GetParam().kind) << std::hex << GetParam().mask;
}

// A rename into the folder counts as Modification, like a finished write, since the file is
// complete on arrival. IN_ISDIR makes no difference to the kind. IN_IGNORED and IN_Q_OVERFLOW give
// none; an overflow is reported as an error instead, as a test further down shows.
INSTANTIATE_TEST_SUITE_P(
    Masks, InotifyEventKind,
    ::testing::Values(
        MaskCase{IN_CREATE, ChangeKind::Creation}, MaskCase{IN_CREATE | IN_ISDIR, ChangeKind::Creation},
        MaskCase{IN_MODIFY, ChangeKind::Modification}, MaskCase{IN_ATTRIB, ChangeKind::Modification},
        MaskCase{IN_CLOSE_WRITE, ChangeKind::Modification}, MaskCase{IN_MOVED_TO, ChangeKind::Modification},
        MaskCase{IN_MOVED_FROM, ChangeKind::Removal}, MaskCase{IN_DELETE, ChangeKind::Removal},
        MaskCase{IN_DELETE_SELF, ChangeKind::Removal}, MaskCase{IN_MOVE_SELF, ChangeKind::Removal},
        MaskCase{IN_ACCESS, ChangeKind::Access}, MaskCase{IN_CLOSE_NOWRITE, ChangeKind::Access},
        MaskCase{IN_UNMOUNT, ChangeKind::Other}, MaskCase{IN_IGNORED, std::nullopt},
        MaskCase{IN_Q_OVERFLOW, std::nullopt}));

// What a watcher reported, in order.
struct Reported {
  // Holds one pair per path, so a notification with several paths adds several.
  std::vector<std::pair<ChangeKind, std::filesystem::path>> changes;
  std::vector<std::string> errors;
};

class InotifyFolderWatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = temp_.path() / "watched";
    std::filesystem::create_directories(folder_);
  }

  // Creates a watcher that records into reported_ and registers the folder, with the real inotify
  // calls unless others are given. The caller owns the result, and watching lasts as long as it
  // lives.
  std::unique_ptr<FolderWatcher> watch(const std::filesystem::path& folder, InotifyCalls calls = {}) {
    auto watcher = InotifyFolderWatcher::create(
        [reported = reported_](WatchItem item) {
          reported->update([&](Reported& r) {
            if (auto* change = std::get_if<ChangeNotification>(&item)) {
              for (auto& path : change->paths) {
                r.changes.emplace_back(change->kind, path);
              }
            } else {
              r.errors.push_back(std::get<WatchError>(item).message);
            }
          });
        },
        std::move(calls));
    EXPECT_TRUE(watcher.has_value()) << watcher.error();
    auto registered = (*watcher)->watchFolder(folder);
    EXPECT_TRUE(registered.has_value()) << registered.error();
    return std::move(*watcher);
  }

  [[nodiscard]] int count(ChangeKind kind, const std::filesystem::path& path) {
    return reported_->read([&](Reported& r) {
      return static_cast<int>(std::count(r.changes.begin(), r.changes.end(), std::pair{kind, path}));
    });
  }
  // Accepts more than n, since further reports may arrive before the condition is looked at.
  bool waitForCount(ChangeKind kind, const std::filesystem::path& path, int n) {
    return reported_->waitUntil([&](Reported& r) {
      return std::count(r.changes.begin(), r.changes.end(), std::pair{kind, path}) >= n;
    });
  }
  bool waitForErrors(std::size_t n) {
    return reported_->waitUntil([n](Reported& r) { return r.errors.size() >= n; });
  }
  [[nodiscard]] std::vector<std::string> errors() {
    return reported_->read([](Reported& r) { return r.errors; });
  }

  // Looks at all reports so far, so one from before the call satisfies it at once. To wait for a
  // repeated change, use waitForCount.
  bool waitFor(ChangeKind kind, const std::filesystem::path& path) {
    return reported_->waitUntil([&](Reported& r) {
      return std::find(r.changes.begin(), r.changes.end(), std::pair{kind, path}) != r.changes.end();
    });
  }

  // Writes a file and waits until its creation is reported: every earlier change
  // has been reported by then, since the kernel delivers in order.
  void writeSentinel() {
    // The temporary stream is closed at the end of this statement. As waitFor also finds old
    // reports, the sentinel proves something only the first time a test writes it.
    std::ofstream(folder_ / "sentinel") << "x";
    ASSERT_TRUE(waitFor(ChangeKind::Creation, folder_ / "sentinel"));
  }

  // Returns a copy, so the caller can walk through it while the delivery thread goes on reporting.
  [[nodiscard]] std::vector<std::filesystem::path> reportedPaths() {
    return reported_->read([](Reported& r) {
      std::vector<std::filesystem::path> out;
      for (auto& [kind, path] : r.changes) {
        out.push_back(path);
      }
      return out;
    });
  }

  gbx::test::TempDir temp_;
  std::filesystem::path folder_;
  std::shared_ptr<Observed<Reported>> reported_ = std::make_shared<Observed<Reported>>();
};

TEST_F(InotifyFolderWatcherTest, ReportsCreationAndTheFinishedWriteWithTheAbsolutePath) {
  auto watcher = watch(folder_);
  const auto file = folder_ / "Screenshot 1.png";
  // Opening creates the file, and the end of the statement writes and closes it, so creation comes
  // before modification.
  std::ofstream(file) << "png bytes";
  EXPECT_TRUE(waitFor(ChangeKind::Creation, file));
  EXPECT_TRUE(waitFor(ChangeKind::Modification, file));  // the write and the close after it
  EXPECT_TRUE(file.is_absolute());
}

TEST_F(InotifyFolderWatcherTest, ReportsRenamesAsRemovalOfTheOldNameAndModificationOfTheNew) {
  // Made before watching starts, so that the events seen come from the rename and not from this
  // write.
  std::ofstream(folder_ / "tmp.png") << "png bytes";
  auto watcher = watch(folder_);
  std::filesystem::rename(folder_ / "tmp.png", folder_ / "Screenshot 1.png");
  EXPECT_TRUE(waitFor(ChangeKind::Modification, folder_ / "Screenshot 1.png"));
  EXPECT_TRUE(waitFor(ChangeKind::Removal, folder_ / "tmp.png"));

  // A rename in from elsewhere counts as well.
  std::ofstream(temp_.path() / "outside.png") << "png bytes";
  // The source folder is not watched, so the kernel tells only of the arrival, with no matching
  // removal.
  std::filesystem::rename(temp_.path() / "outside.png", folder_ / "moved in.png");
  EXPECT_TRUE(waitFor(ChangeKind::Modification, folder_ / "moved in.png"));
}

TEST_F(InotifyFolderWatcherTest, ReportsAttributeChangesAndDeletion) {
  const auto file = folder_ / "Screenshot 1.png";
  std::ofstream(file) << "png bytes";
  auto watcher = watch(folder_);
  ::chmod(file.c_str(), 0600);
  // A change of mode raises IN_ATTRIB, which maps to Modification.
  EXPECT_TRUE(waitFor(ChangeKind::Modification, file));
  std::filesystem::remove(file);
  EXPECT_TRUE(waitFor(ChangeKind::Removal, file));
}

TEST_F(InotifyFolderWatcherTest, DoesNotLookIntoSubfolders) {
  std::filesystem::create_directories(folder_ / "sub");
  auto watcher = watch(folder_);
  std::ofstream(folder_ / "sub" / "Screenshot 1.png") << "png bytes";
  // An absence cannot be waited for. When the sentinel has been reported, a report for the earlier
  // file in sub would already be in the list.
  writeSentinel();
  for (const auto& path : reportedPaths()) {
    EXPECT_NE(path, folder_ / "sub" / "Screenshot 1.png");
  }
}

TEST_F(InotifyFolderWatcherTest, RegisteringAMissingFolderFails) {
  // Bypasses watch(), which expects the registration to succeed.
  auto watcher = createFolderWatcher([](WatchItem) {});
  ASSERT_TRUE(watcher.has_value());
  auto registered = (*watcher)->watchFolder(folder_ / "missing");
  ASSERT_FALSE(registered.has_value());
  EXPECT_EQ(registered.error(),
            "cannot watch " + (folder_ / "missing").string() + ": No such file or directory");
}

TEST_F(InotifyFolderWatcherTest, AnOverflowingKernelQueueIsReportedAsAnErrorAndWatchingGoesOn) {
  // The first delivery blocks until the test has made the kernel's queue overflow.
  std::latch overflowMade(1);
  // Both latches are declared before the watcher, which is therefore destroyed first and cannot
  // call back into dead latches.
  std::latch firstDelivery(1);
  auto watcher = createFolderWatcher([&, reported = reported_, first = true](WatchItem item) mutable {
    // True for the first item only, so the thread stops once and later deliveries run through.
    if (std::exchange(first, false)) {
      firstDelivery.count_down();
      overflowMade.wait();
    }
    reported->update([&](Reported& r) {
      if (auto* error = std::get_if<WatchError>(&item)) {
        r.errors.push_back(error->message);
      } else {
        r.changes.emplace_back(std::get<ChangeNotification>(item).kind,
                               std::get<ChangeNotification>(item).paths.at(0));
      }
    });
  });
  ASSERT_TRUE(watcher.has_value());
  ASSERT_TRUE((*watcher)->watchFolder(folder_).has_value());
  std::ofstream(folder_ / "a") << "a";
  std::ofstream(folder_ / "b") << "b";
  // From here on the delivery thread is held in the callback and reads nothing more, so new events
  // pile up in the kernel.
  firstDelivery.wait();

  // Alternating between two files keeps the kernel from merging repeated events.
  std::uint32_t limit = 16384;
  // If the file cannot be opened, limit keeps the 16384 it was given.
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> limit;
  // Makes limit + 17 changes, more than the queue holds. The file alternates with every step and
  // the mode with every second one: i = 0 and 1 set a and b to 0600, i = 2 and 3 set them to 0644.
  for (std::uint32_t i = 0; i <= limit + 16; ++i) {
    ::chmod((folder_ / ((i % 2) == 0 ? "a" : "b")).c_str(), (i % 4) < 2 ? 0600 : 0644);
  }
  overflowMade.count_down();

  EXPECT_TRUE(reported_->waitUntil([](Reported& r) { return !r.errors.empty(); }));
  // One message is expected, however many events were lost.
  EXPECT_EQ(reported_->read([](Reported& r) { return r.errors; }),
            std::vector<std::string>{"the inotify event queue overflowed; some changes were missed"});
  std::ofstream(folder_ / "after") << "x";
  EXPECT_TRUE(waitFor(ChangeKind::Creation, folder_ / "after"));
}

TEST_F(InotifyFolderWatcherTest, AWatchedFolderThatGoesAwayIsReportedAsItsOwnRemoval) {
  const auto moved = folder_ / "moved";
  std::filesystem::create_directories(moved);
  // Only the folder itself is watched, not its parent, so the removal can come from nothing but
  // the folder's own move event.
  auto watcher = watch(moved);
  std::filesystem::rename(moved, temp_.path() / "elsewhere");
  EXPECT_TRUE(waitFor(ChangeKind::Removal, moved));

  const auto deleted = folder_ / "deleted";
  std::filesystem::create_directories(deleted);
  // The same watcher goes on after losing its first folder and takes a new one.
  ASSERT_TRUE(watcher->watchFolder(deleted).has_value());
  std::filesystem::remove(deleted);
  EXPECT_TRUE(waitFor(ChangeKind::Removal, deleted));
}

TEST_F(InotifyFolderWatcherTest, AnUnwatchedFolderIsNoLongerReported) {
  const auto other = temp_.path() / "other";
  std::filesystem::create_directories(other);
  auto watcher = watch(other);
  ASSERT_TRUE(watcher->watchFolder(folder_).has_value());
  watcher->unwatchFolder(other);
  // Unwatching a folder that was never registered must leave the other watches alone.
  watcher->unwatchFolder(temp_.path() / "never watched");
  std::ofstream(other / "Screenshot 1.png") << "png bytes";
  writeSentinel();
  for (const auto& path : reportedPaths()) {
    EXPECT_NE(path, other / "Screenshot 1.png");
  }
}

struct FailureCase {
  // Becomes the last part of the test's name, where GoogleTest allows no spaces.
  const char* name;
  bool failRead;  // else the wait for events fails
  int err;
  std::string error;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << c.name;
}

class InotifyDeliveryFailure : public InotifyFolderWatcherTest,
                               public ::testing::WithParamInterface<FailureCase> {};

TEST_P(InotifyDeliveryFailure, IsReportedAndWatchingStartsOverAfterAPause) {
  test::FaultyInotifyCalls faults;
  // The faults are armed after this, so that creating the instance and registering the folder
  // still work.
  auto watcher = watch(folder_, faults.calls());
  if (GetParam().failRead) {
    faults.failReads(GetParam().err);
  } else {
    faults.failWaits(GetParam().err);
  }
  // The delivery thread may already be blocked in the real poll, which an armed fault cannot
  // interrupt. This event makes that poll return, and the next wait or read then fails.
  std::ofstream(folder_ / "wakes the delivery thread") << "x";
  ASSERT_TRUE(waitForErrors(1));
  EXPECT_EQ(errors(), std::vector<std::string>{GetParam().error});
  // The new instance watches the folder again and says so; changes after it are reported.
  ASSERT_TRUE(waitFor(ChangeKind::Other, folder_));
  // One failure, one pause of 1000 ms. It is only recorded and never waited out, and it lies
  // before the report just awaited, so the list is complete here.
  EXPECT_EQ(faults.pauses(), std::vector<int>{1000});
  std::ofstream(folder_ / "Screenshot after.png") << "png bytes";
  EXPECT_TRUE(waitFor(ChangeKind::Creation, folder_ / "Screenshot after.png"));
  // A folder registered after the new start is watched by the new instance.
  const auto later = temp_.path() / "later";
  std::filesystem::create_directories(later);
  // Registration goes to the instance now in use; were it made on the failed one, the file below
  // would never be reported.
  ASSERT_TRUE(watcher->watchFolder(later).has_value());
  std::ofstream(later / "x") << "x";
  EXPECT_TRUE(waitFor(ChangeKind::Creation, later / "x"));
}

// The two cases fail at different steps of the delivery, the wait and the read, and must recover
// alike. The end of each message is the system's text for the errno.
INSTANTIATE_TEST_SUITE_P(Cases, InotifyDeliveryFailure,
                         ::testing::Values(FailureCase{"Wait", false, EINVAL,
                                                       "waiting for inotify events failed: Invalid argument"},
                                           FailureCase{"Read", true, EIO,
                                                       "reading inotify events failed: Input/output error"}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(InotifyFolderWatcherTest, ALastingFailurePausesLongerEachTimeAndAfreshOnceItWorks) {
  test::FaultyInotifyCalls faults;
  auto watcher = watch(folder_, faults.calls());
  // Seven failures in a row make the pause double from 1000 to 32000 ms; the seventh would be
  // 64000 but is held at 32000.
  faults.failWaits(ENOMEM, 7);
  std::ofstream(folder_ / "wakes the delivery thread") << "x";
  // Each new instance reports the folder; the seventh is the one that works.
  ASSERT_TRUE(waitForCount(ChangeKind::Other, folder_, 7));
  EXPECT_EQ(faults.pauses(), (std::vector<int>{1000, 2000, 4000, 8000, 16000, 32000, 32000}));
  for (const auto& error : errors()) {
    EXPECT_EQ(error, "waiting for inotify events failed: Cannot allocate memory");
  }
  std::ofstream(folder_ / "Screenshot after.png") << "png bytes";
  ASSERT_TRUE(waitFor(ChangeKind::Creation, folder_ / "Screenshot after.png"));

  // The instance has delivered: the next failure pauses as briefly as the first.
  faults.failWaits(ENOMEM);
  std::ofstream(folder_ / "wakes it again") << "x";
  // Seven pauses are already recorded, so the eighth belongs to the new failure.
  ASSERT_TRUE(faults.waitForPauses(8));
  EXPECT_EQ(faults.pauses().back(), 1000);
}

TEST_F(InotifyFolderWatcherTest, AnInstanceThatCannotBeMadeAgainIsRetried) {
  test::FaultyInotifyCalls faults;
  auto watcher = watch(folder_, faults.calls());
  // Armed before the waits: once a wait can fail, the delivery thread may ask for a new instance
  // at any moment, and it has to find this fault in place.
  faults.failInits(ENFILE, 2);
  faults.failWaits(EBADF);
  std::ofstream(folder_ / "wakes the delivery thread") << "x";
  ASSERT_TRUE(waitFor(ChangeKind::Other, folder_));
  // The failed wait and both failed creations are each reported and each followed by a pause. The
  // pause keeps doubling across the two kinds of failure, 1000, 2000, 4000, since nothing was
  // delivered in between.
  EXPECT_EQ(errors(),
            (std::vector<std::string>{"waiting for inotify events failed: Bad file descriptor",
                                      "cannot create an inotify watcher: Too many open files in system",
                                      "cannot create an inotify watcher: Too many open files in system"}));
  EXPECT_EQ(faults.pauses(), (std::vector<int>{1000, 2000, 4000}));
  std::ofstream(folder_ / "after") << "x";
  EXPECT_TRUE(waitFor(ChangeKind::Creation, folder_ / "after"));
}

TEST_F(InotifyFolderWatcherTest, AFolderGoneWhileWatchingStartsOverIsReportedRemoved) {
  const auto kept = temp_.path() / "kept";
  std::filesystem::create_directories(kept);
  test::FaultyInotifyCalls faults;
  auto watcher = watch(folder_, faults.calls());
  ASSERT_TRUE(watcher->watchFolder(kept).has_value());
  // Changes made while the failed instance is being replaced are not seen by anyone.
  faults.failWaits(EINVAL, 1, [&] { std::filesystem::remove_all(folder_); });
  // Written in the other folder, because folder_ is removed from within the failing wait and may
  // vanish at any time from now on.
  std::ofstream(kept / "wakes the delivery thread") << "x";
  ASSERT_TRUE(waitFor(ChangeKind::Other, kept));
  ASSERT_TRUE(waitFor(ChangeKind::Removal, folder_));
  // A folder that is gone must not also be announced as watched again.
  EXPECT_EQ(count(ChangeKind::Other, folder_), 0);
}

TEST_F(InotifyFolderWatcherTest, DestroyingTheWatcherDuringAPauseEndsItAtOnce) {
  test::FaultyInotifyCalls faults;
  InotifyCalls calls = faults.calls();
  // This pause would last: only the destructor's wake-up can end it.
  calls.poll = [real = InotifyCalls{}, faulty = calls.poll](pollfd* fds, nfds_t count, int timeoutMs) {
    // A poll on a single descriptor is a pause; here it goes to the real call with no time limit,
    // so it ends only when that descriptor becomes ready. Other polls keep the armed faults.
    // faulty is a copy taken before calls.poll is replaced, so the call does not come back to this
    // lambda.
    return count == 1 ? real.poll(fds, count, -1) : faulty(fds, count, timeoutMs);
  };
  auto watcher = watch(folder_, std::move(calls));
  faults.failWaits(EINVAL);
  std::ofstream(folder_ / "wakes the delivery thread") << "x";
  // The failure has been reported by now, so the thread is in its pause or about to enter it;
  // destruction has to work in both cases.
  ASSERT_TRUE(waitForErrors(1));
  watcher.reset();  // returns only once the delivery thread has ended
  // Being reached is the whole check: if the wake-up were lost, the line above would hang.
  SUCCEED();
}

}  // namespace
}  // namespace gbx::platform
