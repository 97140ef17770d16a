// The real program as a separate process on a private display and session bus,
// watched and driven from outside as a window manager would.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "core/build_config.hpp"
#include "e2e/shell/fake_status_notifier_watcher.hpp"
#include "e2e/shell/spawned_process.hpp"
#include "e2e/shell/test_desktop.hpp"
#include "e2e/shell/test_window_manager.hpp"
#include "e2e/shell/x_windows.hpp"

namespace gbx::test {
namespace {

using namespace std::chrono_literals;

class ShellProcessTest : public ::testing::Test {
 protected:
  explicit ShellProcessTest(DesktopOptions options = {}) : desktop(options), windows(desktop.display()) {}

  std::unique_ptr<SpawnedProcess> launch(std::vector<std::string> args = {}, const EnvOverrides& env = {},
                                         const std::string& name = "program") {
    args.insert(args.begin(), GBX_DESKTOP_EXE);
    return std::make_unique<SpawnedProcess>(args, env, desktop.root() / (name + ".out"),
                                            desktop.root() / (name + ".err"));
  }

  std::string errors(const std::string& name = "program") {
    return readText(desktop.root() / (name + ".err"));
  }

  // What the host itself wrote to standard error: without the UI layer's console
  // lines and the credential store's note on where it keeps the session.
  std::string hostErrors(const std::string& name = "program") {
    std::istringstream in(errors(name));
    std::string kept;
    for (std::string line; std::getline(in, line);) {
      if (!line.starts_with("[glimmerbox] ") && !line.starts_with("credentials: ")) {
        kept += line + "\n";
      }
    }
    return kept;
  }

  // Waits until the program has written text to standard error.
  bool waitForError(SpawnedProcess& program, const std::string& text, std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (errors().find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline || program.waitFor(100ms).has_value()) {
        return false;
      }
    }
    return true;
  }

  TestDesktop desktop;
  XWindows windows;
};

TEST_F(ShellProcessTest, WindowOpensAtItsSizeHidesOnCloseAndComesBackOnRelaunch) {
  FakeStatusNotifierWatcher tray(desktop.busAddress(), true);
  auto program = launch();
  auto window = windows.waitShown(program->pid(), 60s);
  ASSERT_TRUE(window.has_value()) << errors();
  EXPECT_EQ(windows.size(*window), (std::pair{1035, 736}));

  // Right after launch the flag is true: the close button hides the window and the program runs on.
  ASSERT_TRUE(windows.closeUntilHidden(*window, 30s));
  EXPECT_NE(windows.wmState(*window), kIconicState);
  EXPECT_FALSE(program->exited());
  EXPECT_FALSE(tray.items().empty()) << "the tray icon registers with the desktop's watcher";

  auto second = launch({}, {}, "second");
  ASSERT_TRUE(second->waitFor(60s).has_value());
  EXPECT_EQ(second->exitCode(), 0) << errors("second");
  auto again = windows.waitShown(program->pid(), 30s);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, *window);
  EXPECT_FALSE(program->exited());
  EXPECT_EQ(hostErrors(), "");
}

// Started at login: in the tray with no window shown; a later start in the
// background leaves it so, a plain launch brings the window up.
TEST_F(ShellProcessTest, InTheBackgroundItStartsInTheTrayAndAPlainLaunchShowsTheWindow) {
  FakeStatusNotifierWatcher tray(desktop.busAddress(), true);
  auto program = launch({"--background"});
  const auto registered = std::chrono::steady_clock::now() + 60s;
  while (tray.items().empty() && !program->exited() && std::chrono::steady_clock::now() < registered) {
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_FALSE(tray.items().empty()) << errors();
  EXPECT_FALSE(windows.shownWindowOf(program->pid()).has_value());

  auto again = launch({"--background"}, {}, "again");
  ASSERT_TRUE(again->waitFor(60s).has_value());
  EXPECT_EQ(again->exitCode(), 0) << errors("again");
  EXPECT_FALSE(windows.shownWindowOf(program->pid()).has_value());

  auto plain = launch({}, {}, "plain");
  ASSERT_TRUE(plain->waitFor(60s).has_value());
  EXPECT_EQ(plain->exitCode(), 0) << errors("plain");
  const auto window = windows.waitShown(program->pid(), 30s);
  ASSERT_TRUE(window.has_value()) << errors();
  EXPECT_EQ(windows.size(*window), (std::pair{1035, 736}));
  EXPECT_FALSE(program->exited());
  EXPECT_EQ(hostErrors(), "");
}

// Without a session bus the lock file keeps a second copy from watching and
// uploading beside the first: it says so and exits, found through the data
// folder's lock even when it has no runtime folder.
TEST_F(ShellProcessTest, WithoutASessionBusALaterLaunchSaysSoAndExits) {
  const std::string noBusAddress = "unix:path=" + (desktop.root() / "no-bus").string();
  const EnvOverrides noBus{{"DBUS_SESSION_BUS_ADDRESS", noBusAddress}};
  const EnvOverrides noBusNorRuntime{{"DBUS_SESSION_BUS_ADDRESS", noBusAddress},
                                     {"XDG_RUNTIME_DIR", std::nullopt}};
  const std::string line =
      "glimmerbox-desktop: another copy of the program is already running and cannot be asked to show its "
      "window (they share no session bus); this copy exits\n";
  auto first = launch({}, noBus, "first");
  ASSERT_TRUE(windows.waitShown(first->pid(), 60s).has_value()) << errors("first");
  for (const auto& [name, env] : {std::pair{"second", noBus}, std::pair{"third", noBusNorRuntime}}) {
    auto later = launch({}, env, name);
    ASSERT_TRUE(later->waitFor(60s).has_value()) << name;
    EXPECT_EQ(later->exitCode(), 0) << name;
    EXPECT_NE(errors(name).find(line), std::string::npos) << name << ": " << errors(name);
  }
  EXPECT_FALSE(first->exited());
}

TEST_F(ShellProcessTest, TrayThatCannotBeCreatedIsFatal) {
  const auto notAFolder = desktop.root() / "runtime-file";
  std::ofstream(notAFolder) << "x";
  auto program = launch({}, {{"XDG_RUNTIME_DIR", notAFolder.string()}});
  ASSERT_TRUE(program->waitFor(60s).has_value());
  EXPECT_EQ(program->exitCode(), 1);
  EXPECT_EQ(errors().rfind(
                "glimmerbox-desktop: could not set up the application: cannot create the tray icon folder " +
                    (notAFolder / config::kAppId).string() + ": ",
                0),
            0U)
      << errors();
}

TEST_F(ShellProcessTest, NoDisplayIsFatal) {
  auto program = launch({}, {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}});
  ASSERT_TRUE(program->waitFor(60s).has_value());
  EXPECT_EQ(program->exitCode(), 1);
  EXPECT_NE(errors().find("glimmerbox-desktop: error while running the application: cannot open display"),
            std::string::npos)
      << errors();
}

class WithWindowManagerTest : public ShellProcessTest {
 protected:
  WithWindowManagerTest()
      : ShellProcessTest(DesktopOptions{.forbiddenBusName = std::nullopt, .windowManager = true}) {}
};

// No StatusNotifierWatcher on the bus: the program says so, and closing minimises.
TEST_F(WithWindowManagerTest, WithoutATrayHostTheProgramSaysSoAndCloseMinimises) {
  const std::string line =
      "glimmerbox-desktop: running without a system tray; closing the window minimises it instead of hiding "
      "it to the tray\n";
  auto program = launch();
  auto window = windows.waitShown(program->pid(), 60s);
  ASSERT_TRUE(window.has_value()) << errors();
  ASSERT_TRUE(waitForError(*program, line, 60s)) << errors();

  windows.requestClose(*window);
  ASSERT_TRUE(windows.waitIconic(*window, 30s));
  EXPECT_FALSE(program->exited());

  auto second = launch({}, {}, "second");
  ASSERT_TRUE(second->waitFor(60s).has_value());
  EXPECT_EQ(second->exitCode(), 0) << errors("second");
  auto again = windows.waitShown(program->pid(), 30s);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, *window);
  EXPECT_EQ(windows.wmState(*window), kNormalState);
  EXPECT_EQ(hostErrors(), line);
}

class RefusedBusNameTest : public ShellProcessTest {
 protected:
  RefusedBusNameTest() : ShellProcessTest(DesktopOptions{.forbiddenBusName = std::string(config::kAppId)}) {}
};

TEST_F(RefusedBusNameTest, RunsWithoutTheSingleInstanceCheck) {
  auto program = launch();
  ASSERT_TRUE(windows.waitShown(program->pid(), 60s).has_value()) << errors();
  EXPECT_EQ(errors().rfind("glimmerbox-desktop: running without the single-instance check: ", 0), 0U)
      << errors();
}

}  // namespace
}  // namespace gbx::test
