// The watcher on the real screenshot folders of a temporary HOME, with real
// inotify: the pictures folder's Screenshots folder is watched beside the Desktop,
// also when it appears (or appears again) while the watcher runs.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "faulty_inotify_calls.hpp"
#include "host/discovery/screenshot_dirs.hpp"
#include "host/watcher/watcher_thread.hpp"
#include "platform/watch/inotify_folder_watcher.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "watch_probes.hpp"

namespace gbx::host::test {
namespace {

namespace fs = std::filesystem;

class ScreenshotFolders : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(desktop()); }
  void TearDown() override {
    if (thread_.joinable()) {
      stop_->send(StopMessage{});
      thread_.join();
      EXPECT_TRUE(result_.has_value()) << result_.error();
    }
  }

  void start() {
    thread_ = std::thread([this, folders = default_screenshot_dirs()] {
      result_ = run_watcher_thread(recorder_.emitter(), folders, stop_,
                                   WatcherEnvironment{probe_.factory(), errors_.sink()});
    });
  }
  [[nodiscard]] fs::path desktop() const { return home_ / "Desktop"; }
  [[nodiscard]] fs::path pictures() const { return home_ / "Pictures"; }
  [[nodiscard]] fs::path screenshots() const { return pictures() / "Screenshots"; }

  // Saves a screenshot the way screenshot tools do: written elsewhere, then moved
  // into place in one step, so the file itself causes exactly one notification.
  fs::path save(const fs::path& folder, const std::string& name) {
    const fs::path staged = staging_ / name;
    fs::create_directories(staging_);
    std::ofstream(staged) << "png bytes";
    fs::rename(staged, folder / name);
    return folder / name;
  }
  // Once a screenshot saved after the others is announced, every notification
  // about the others has been handled.
  void announceSentinel(const fs::path& folder) {
    const auto sentinel = save(folder, "Screenshot sentinel " + std::to_string(++sentinels_) + ".png");
    ASSERT_TRUE(recorder_.waitForPath(sentinel));
  }

  gbx::test::TempDir temp_;
  fs::path home_ = temp_.path() / "home";
  fs::path staging_ = temp_.path() / "staging";
  gbx::test::ScopedEnv homeEnv_{"HOME", home_.c_str()};
  gbx::test::ScopedEnv configHomeEnv_{"XDG_CONFIG_HOME", nullptr};
  EventRecorder recorder_;
  ErrorLines errors_;
  WatcherProbe probe_;
  std::shared_ptr<StopChannel> stop_ = core::makeChannel<StopMessage>();
  std::expected<void, std::string> result_;
  std::thread thread_;
  int sentinels_ = 0;
};

TEST_F(ScreenshotFolders, AScreenshotSavedIntoAnExistingPicturesScreenshotsIsAnnounced) {
  fs::create_directories(screenshots());
  start();
  ASSERT_TRUE(probe_.waitUntilRegistered(screenshots()));
  const auto shot = save(screenshots(), "Screenshot from 2026-12-16 10-22-31.png");
  EXPECT_TRUE(recorder_.waitForPath(shot));
  // The Desktop works as before.
  const auto onDesktop = save(desktop(), "Screenshot 2026-12-16 at 10.22.31.png");
  EXPECT_TRUE(recorder_.waitForPath(onDesktop));
  EXPECT_TRUE(errors_.lines().empty());
}

enum class Arrival { Mkdir, MkdirTwoLevels, MovedIntoPlace };

struct ArrivalCase {
  const char* name;
  Arrival arrival;
};

void PrintTo(const ArrivalCase& c, std::ostream* os) {
  *os << c.name;
}

class ScreenshotFolderArrival : public ScreenshotFolders,
                                public ::testing::WithParamInterface<ArrivalCase> {};

TEST_P(ScreenshotFolderArrival, IsWatchedAndItsFirstScreenshotAnnouncedExactlyOnce) {
  const Arrival arrival = GetParam().arrival;
  if (arrival != Arrival::MkdirTwoLevels) {
    fs::create_directories(pictures());
  }
  start();
  // Until it exists, its nearest existing parent is watched for it.
  const fs::path waitedOn = arrival == Arrival::MkdirTwoLevels ? home_ : pictures();
  ASSERT_TRUE(probe_.waitUntilRegistered(waitedOn));

  fs::path movedIn;
  switch (arrival) {
    case Arrival::Mkdir:
      fs::create_directory(screenshots());
      break;
    case Arrival::MkdirTwoLevels:
      fs::create_directories(screenshots());
      break;
    case Arrival::MovedIntoPlace:
      // Made elsewhere with a screenshot already in it, then moved into place.
      fs::create_directories(staging_ / "Screenshots");
      std::ofstream(staging_ / "Screenshots" / "Screenshot made before.png") << "png bytes";
      fs::rename(staging_ / "Screenshots", screenshots());
      movedIn = screenshots() / "Screenshot made before.png";
      break;
  }
  // Saved at once: before or after the folder's own watch exists, it counts once.
  const auto first = save(screenshots(), "Screenshot from 2026-12-16 10-22-31.png");
  ASSERT_TRUE(recorder_.waitForPath(first));
  announceSentinel(screenshots());
  EXPECT_EQ(recorder_.countOf(first), 1);
  if (!movedIn.empty()) {
    EXPECT_EQ(recorder_.countOf(movedIn), 1);
  }
  // The parent is let go once the folder is watched itself.
  EXPECT_TRUE(probe_.waitUntilUnregistered(waitedOn));
  EXPECT_EQ(probe_.counts().timesRegistered(screenshots()), 1);
  EXPECT_TRUE(errors_.lines().empty());
}

INSTANTIATE_TEST_SUITE_P(Ways, ScreenshotFolderArrival,
                         ::testing::Values(ArrivalCase{"Mkdir", Arrival::Mkdir},
                                           ArrivalCase{"MkdirTwoLevels", Arrival::MkdirTwoLevels},
                                           ArrivalCase{"MovedIntoPlace", Arrival::MovedIntoPlace}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(ScreenshotFolders, ScreenshotsInTheParentsWaitedOnAreNotAnnounced) {
  start();
  ASSERT_TRUE(probe_.waitUntilRegistered(home_));
  const auto inHome = save(home_, "Screenshot in home.png");
  fs::create_directories(pictures());
  const auto inPictures = save(pictures(), "Screenshot in pictures.png");
  announceSentinel(desktop());
  fs::create_directories(screenshots());
  announceSentinel(screenshots());
  EXPECT_EQ(recorder_.countOf(inHome), 0);
  EXPECT_EQ(recorder_.countOf(inPictures), 0);
}

TEST_F(ScreenshotFolders, AFolderRemovedAndMadeAgainIsWatchedAgain) {
  fs::create_directories(screenshots());
  start();
  ASSERT_TRUE(probe_.waitUntilRegistered(screenshots()));
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    const auto before = save(screenshots(), "Screenshot before " + std::to_string(round) + ".png");
    ASSERT_TRUE(recorder_.waitForPath(before));

    fs::remove_all(screenshots());
    // Once the removal is noticed the pictures folder is watched for the folder's return.
    ASSERT_TRUE(probe_.waitUntilRegistered(pictures(), round));
    fs::create_directory(screenshots());
    const auto after = save(screenshots(), "Screenshot after " + std::to_string(round) + ".png");
    ASSERT_TRUE(recorder_.waitForPath(after));
    announceSentinel(screenshots());
    EXPECT_EQ(recorder_.countOf(after), 1);
  }
  EXPECT_TRUE(errors_.lines().empty());
}

TEST_F(ScreenshotFolders, ALocalisedPicturesFolderFromUserDirsIsWatched) {
  fs::create_directories(home_ / ".config");
  gbx::test::writeFile(home_ / ".config" / "user-dirs.dirs",
                       "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
  const fs::path bilder = home_ / "Bilder" / "Screenshots";
  fs::create_directories(bilder);
  fs::create_directories(screenshots());  // the unlocalised one is not ours here
  start();
  ASSERT_TRUE(probe_.waitUntilRegistered(bilder));
  const auto ignored = save(screenshots(), "Screenshot not here.png");
  const auto shot = save(bilder, "Bildschirmfoto screenshot 1.png");
  ASSERT_TRUE(recorder_.waitForPath(shot));
  announceSentinel(bilder);
  EXPECT_EQ(recorder_.countOf(ignored), 0);
  EXPECT_EQ(probe_.counts().timesRegistered(screenshots()), 0);
}

// The real facility, with waits for events that fail when the test says so.
class ScreenshotFoldersWithFaults : public ScreenshotFolders {
 protected:
  void SetUp() override {
    ScreenshotFolders::SetUp();
    probe_ = WatcherProbe([calls = faults_.calls()](platform::WatchCallback callback) {
      return platform::InotifyFolderWatcher::create(std::move(callback), calls);
    });
  }

  platform::test::FaultyInotifyCalls faults_;
};

TEST_F(ScreenshotFoldersWithFaults, AFailedWaitIsReportedAndWatchingGoesOn) {
  start();
  ASSERT_TRUE(probe_.waitUntilRegistered(desktop()));
  faults_.failWaits(EINVAL);
  std::ofstream(desktop() / "wakes the delivery thread") << "x";
  ASSERT_TRUE(errors_.waitForCount(1));
  EXPECT_EQ(errors_.lines(), std::vector<std::string>{
                                 "watch event error: waiting for inotify events failed: Invalid argument\n"});
  // Once the new inotify instance watches the Desktop again, screenshots are announced
  // by the same watcher thread, which never ended.
  ASSERT_TRUE(faults_.waitUntilWatched(desktop(), 2));
  const auto shot = save(desktop(), "Screenshot after the failure.png");
  EXPECT_TRUE(recorder_.waitForPath(shot));
  EXPECT_EQ(probe_.counts().created, 1);
  EXPECT_EQ(errors_.lines().size(), 1U);
}

TEST_F(ScreenshotFoldersWithFaults, AFolderMadeWhileTheFacilityStartsOverIsStillFound) {
  fs::create_directories(pictures());
  start();
  ASSERT_TRUE(probe_.waitUntilRegistered(pictures()));
  // The folder and a screenshot in it are made while the failed instance is being
  // replaced: no notification ever tells of them.
  fs::path shot;
  faults_.failWaits(EINVAL, 1, [&] {
    fs::create_directory(screenshots());
    shot = save(screenshots(), "Screenshot from 2026-12-16 10-22-31.png");
  });
  std::ofstream(pictures() / "wakes the delivery thread") << "x";
  ASSERT_TRUE(errors_.waitForCount(1));
  // The new instance reports the parent waited on, which is looked at again.
  ASSERT_TRUE(probe_.waitUntilRegistered(screenshots()));
  ASSERT_TRUE(recorder_.waitForPath(shot));
  announceSentinel(screenshots());
  EXPECT_EQ(recorder_.countOf(shot), 1);
}

}  // namespace
}  // namespace gbx::host::test
