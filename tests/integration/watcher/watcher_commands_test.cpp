/*
 * Drives the start and stop commands of the screenshot watcher through a real bridge, with real
 * folders under a temporary HOME and, unless a test makes it fail, real inotify. A start invoked
 * on the bridge launches a watcher thread, which gets its facility from the probe's factory and
 * reports screenshots to a recorder, or to the bridge itself in the first test. Since that work
 * happens on another thread, the tests wait on the probe, recorder and error lines before checking
 * counts. The shared state is read to see whether the commands left the watcher running or idle.
 */
#include "host/watcher/watcher_commands.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "core/virtual_loop.hpp"
#include "faulty_inotify_calls.hpp"
#include "platform/watch/inotify_folder_watcher.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "watch_probes.hpp"

namespace gbx::host::test {
namespace {

class WatcherCommands : public ::testing::Test {
 protected:
  // Creating the Desktop also creates home_, which the test that removes the Desktop relies on as
  // the existing parent.
  void SetUp() override { std::filesystem::create_directories(desktop()); }

  // Registers the commands with observers in place of the bridge's emitter and
  // the real facility, so every thread they start can be counted and awaited.
  void registerObserved(FolderSource folders = default_screenshot_dirs) {
    // factory() and sink() capture shared handles when called, so a test that replaces probe_ must
    // do so before registering; otherwise the commands would keep using the old probe and its
    // counts.
    register_watcher_commands(bridge_, state_,
                              WatcherCommandOptions{recorder_.emitter(), std::move(folders),
                                                    WatcherEnvironment{probe_.factory(), errors_.sink()}});
  }
  CommandResult start() { return bridge_.invoke("start_screenshot_watcher", Json::object()); }
  CommandResult stop() { return bridge_.invoke("stop_screenshot_watcher", Json::object()); }
  [[nodiscard]] WatcherState watcherState() const {
    // Returns a copy taken under the lock. On a poisoned lock value() throws, so the poisoning
    // test does not call this.
    return state_.watcher->with([](WatcherState& w) { return w; }).value();
  }
  [[nodiscard]] std::filesystem::path desktop() const { return home_ / "Desktop"; }
  // Writes straight into the watched folder instead of moving a finished file in, so one file may
  // cause several notifications. Tests using this look for the path and do not count it.
  void write(const std::string& name) { std::ofstream(desktop() / name) << "png bytes"; }
  // Stops whatever runs and waits until every started thread has let go of its facility.
  void TearDown() override {
    (void)stop();
    // The target is the number created so far: after two starts it waits for 2 destructions, and
    // with none created it waits for 0 and returns at once.
    EXPECT_TRUE(probe_.waitUntilDestroyed(probe_.counts().created));
  }

  // Declaration order matters from here: home_ is built from temp_, and homeEnv_ from home_.
  // Destruction runs in reverse, so HOME is released before the directory it names.
  gbx::test::TempDir temp_;
  std::filesystem::path home_ = temp_.path() / "home";
  gbx::test::ScopedEnv homeEnv_{"HOME", home_.c_str()};
  gbx::test::ScopedEnv configHomeEnv_{"XDG_CONFIG_HOME", nullptr};
  core::VirtualLoop loop_;
  Bridge bridge_{loop_};
  SharedState state_;
  EventRecorder recorder_;
  ErrorLines errors_;
  WatcherProbe probe_;
};

TEST_F(WatcherCommands, StartAnnouncesScreenshotsThroughTheBridge) {
  register_watcher_commands(
      bridge_, state_,
      WatcherCommandOptions{{}, default_screenshot_dirs, WatcherEnvironment{probe_.factory()}});
  // Filled by the listener, which is in place before the start so that no event can come too early
  // for it.
  std::vector<Json> payloads;
  bridge_.listen("screenshot-created", [&](const Json& payload) { payloads.push_back(payload); });
  ASSERT_EQ(start(), Json(nullptr));
  ASSERT_TRUE(probe_.waitUntilRegistered(desktop()));
  write("Screenshot 1.png");
  const Json expected{{"path", (desktop() / "Screenshot 1.png").string()}};
  EXPECT_TRUE(loop_.runUntil(
      [&] { return std::find(payloads.begin(), payloads.end(), expected) != payloads.end(); }));
}

TEST_F(WatcherCommands, ASecondStartKeepsTheOneThread) {
  registerObserved();
  ASSERT_EQ(start(), Json(nullptr));
  ASSERT_EQ(start(), Json(nullptr));
  ASSERT_TRUE(probe_.waitUntilRegistered(desktop()));
  write("Screenshot 1.png");
  ASSERT_TRUE(recorder_.waitForPath(desktop() / "Screenshot 1.png"));
  // A second thread would have asked the factory for its own facility and made this 2.
  EXPECT_EQ(probe_.counts().created, 1);
  EXPECT_TRUE(watcherState().running);
  EXPECT_NE(watcherState().stop_sender, nullptr);
}

TEST_F(WatcherCommands, StopThenStartMakesANewThreadAndEndsTheOld) {
  registerObserved();
  ASSERT_EQ(start(), Json(nullptr));
  ASSERT_TRUE(probe_.waitUntilRegistered(desktop()));
  ASSERT_EQ(stop(), Json(nullptr));
  EXPECT_FALSE(watcherState().running);
  EXPECT_EQ(watcherState().stop_sender, nullptr);
  ASSERT_TRUE(probe_.waitUntilDestroyed(1));

  ASSERT_EQ(start(), Json(nullptr));
  // Registrations add up over all watchers of the probe. The first watcher accounts for one, so
  // only the second brings the Desktop to 2; waiting for 1 would succeed at once and prove
  // nothing.
  ASSERT_TRUE(probe_.waitUntilRegistered(desktop(), 2));
  write("Screenshot 1.png");
  ASSERT_TRUE(recorder_.waitForPath(desktop() / "Screenshot 1.png"));
  EXPECT_EQ(probe_.counts().created, 2);
  EXPECT_EQ(probe_.counts().destroyed, 1);
}

TEST_F(WatcherCommands, NothingIsAnnouncedAfterAStop) {
  registerObserved();
  ASSERT_EQ(start(), Json(nullptr));
  ASSERT_TRUE(probe_.waitUntilRegistered(desktop()));
  write("Screenshot before.png");
  ASSERT_TRUE(recorder_.waitForPath(desktop() / "Screenshot before.png"));

  ASSERT_EQ(stop(), Json(nullptr));
  write("Screenshot after.png");
  // Waiting for the facility's end makes the recorded list final; reading it right after the write
  // could pass merely because an event was still on its way.
  ASSERT_TRUE(probe_.waitUntilDestroyed(1));
  for (const auto& path : recorder_.paths()) {
    EXPECT_EQ(path, (desktop() / "Screenshot before.png").string());
  }
}

TEST_F(WatcherCommands, StopWithoutAWatcherSucceeds) {
  registerObserved();
  EXPECT_EQ(stop(), Json(nullptr));
  EXPECT_EQ(stop(), Json(nullptr));
  EXPECT_FALSE(watcherState().running);
  // A stop with nothing running must not create a facility either.
  EXPECT_EQ(probe_.counts().created, 0);
}

TEST_F(WatcherCommands, NoFoldersMeansNoStart) {
  registerObserved([] { return std::vector<std::filesystem::path>{}; });
  auto result = start();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "No screenshot directories found");
  EXPECT_FALSE(watcherState().running);
  // The empty list is refused before the factory is asked for a facility.
  EXPECT_EQ(probe_.counts().created, 0);
}

TEST_F(WatcherCommands, AMissingDesktopIsWatchedOnceItIsMadeWhileTheWatcherKeepsRunning) {
  std::filesystem::remove_all(desktop());
  registerObserved();
  ASSERT_EQ(start(), Json(nullptr));
  // Its parent, the home folder, is watched for the Desktop's creation.
  ASSERT_TRUE(probe_.waitUntilRegistered(home_));
  EXPECT_TRUE(watcherState().running);

  std::filesystem::create_directories(desktop());
  ASSERT_TRUE(probe_.waitUntilRegistered(desktop()));
  write("Screenshot 1.png");
  EXPECT_TRUE(recorder_.waitForPath(desktop() / "Screenshot 1.png"));
  EXPECT_TRUE(watcherState().running);
  // Still 1: the same watcher moved from the home folder to the Desktop, without a restart.
  EXPECT_EQ(probe_.counts().created, 1);
  EXPECT_TRUE(errors_.lines().empty());
}

TEST_F(WatcherCommands, StartListsThePicturesScreenshotsFolderToo) {
  std::filesystem::create_directories(home_ / "Pictures" / "Screenshots");
  registerObserved();
  ASSERT_EQ(start(), Json(nullptr));
  ASSERT_TRUE(probe_.waitUntilRegistered(home_ / "Pictures" / "Screenshots"));
  const auto shot = home_ / "Pictures" / "Screenshots" / "Screenshot from 2026-12-16 10-22-31.png";
  std::ofstream(shot) << "png bytes";
  EXPECT_TRUE(recorder_.waitForPath(shot));
}

// A thread that cannot watch its folders makes its start fail: never "running"
// with nothing watched. The watcher stays idle, and the next start tries again.
TEST_F(WatcherCommands, AThreadThatCannotWatchFailsTheStartAndLeavesTheWatcherIdle) {
  // The first facility refuses the folder; later ones work.
  auto attempts = std::make_shared<std::atomic<int>>(0);
  WatcherProbe failingFirst([attempts](platform::WatchCallback callback)
                                -> std::expected<std::unique_ptr<platform::FolderWatcher>, std::string> {
    // fetch_add returns the value before the increment, so the first call sees 0 and is refused,
    // while the second sees 1 and gets a real watcher.
    if (attempts->fetch_add(1) == 0) {
      return std::unexpected(std::string("cannot watch the Desktop: Permission denied"));
    }
    return platform::createFolderWatcher(std::move(callback));
  });
  // The copy shares its counts with failingFirst, so the fixture's waits see the watchers made
  // through it.
  probe_ = failingFirst;
  registerObserved();

  auto refused = start();
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "cannot watch the Desktop: Permission denied");
  // The caller gets the bare reason, while the error sink gets it with a prefix and a newline. The
  // sink is awaited because its line comes from the watcher thread.
  ASSERT_TRUE(errors_.waitForCount(1));
  EXPECT_EQ(errors_.lines(),
            std::vector<std::string>{"watcher failed: cannot watch the Desktop: Permission denied\n"});
  EXPECT_FALSE(watcherState().running);
  EXPECT_EQ(watcherState().stop_sender, nullptr);

  ASSERT_EQ(start(), Json(nullptr));
  // One attempt per start: the refused start did not retry by itself.
  EXPECT_EQ(attempts->load(), 2);
  EXPECT_TRUE(watcherState().running);
  write("Screenshot 1.png");
  EXPECT_TRUE(recorder_.waitForPath(desktop() / "Screenshot 1.png"));
}

// The kernel refuses an inotify instance (the per-user limit is reached): the
// start fails with the reason, and a start once an instance can be had works.
TEST_F(WatcherCommands, AnInotifyInstanceRefusedFailsTheStart) {
  platform::test::FaultyInotifyCalls faults;
  faults.failInits(EMFILE);
  probe_ = WatcherProbe([calls = faults.calls()](platform::WatchCallback callback) {
    return platform::InotifyFolderWatcher::create(std::move(callback), calls);
  });
  registerObserved();

  auto refused = start();
  ASSERT_FALSE(refused.has_value());
  // EMFILE is reported as the instance limit, with the name of its setting, and not as the plain
  // system error text.
  EXPECT_EQ(refused.error(),
            "cannot create an inotify watcher: the limit on inotify instances is reached "
            "(fs.inotify.max_user_instances)");
  EXPECT_FALSE(watcherState().running);

  ASSERT_EQ(start(), Json(nullptr));
  ASSERT_TRUE(probe_.waitUntilRegistered(desktop()));
  write("Screenshot 2.png");
  EXPECT_TRUE(recorder_.waitForPath(desktop() / "Screenshot 2.png"));
}

TEST_F(WatcherCommands, APoisonedLockFailsBothCommandsAndChangesNothing) {
  registerObserved();
  // An exception leaving the callback poisons the lock and still reaches the caller. The explicit
  // int return type is needed because a lambda that only throws would otherwise be deduced as
  // returning void.
  EXPECT_THROW(
      (void)state_.watcher->with([](WatcherState&) -> int { throw std::runtime_error("holder failed"); }),
      std::runtime_error);
  for (const char* command : {"start_screenshot_watcher", "stop_screenshot_watcher"}) {
    auto result = bridge_.invoke(command, Json::object());
    ASSERT_FALSE(result.has_value()) << command;
    EXPECT_EQ(result.error(), "watcher lock poisoned");
  }
  EXPECT_EQ(probe_.counts().created, 0);
}

}  // namespace
}  // namespace gbx::host::test
