// Closing to the tray and quitting from it, end to end: the real program on a
// private display with a minimal window manager, its window closed as a close
// button does, and its tray menu picked over the session bus as a panel does,
// through a stand-in StatusNotifierWatcher that plays the desktop's tray.
// The program is started directly, not through the driver: its exit code is
// what this scenario looks at, and the driver does not report it.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <thread>

#include "e2e/shell/fake_status_notifier_watcher.hpp"
#include "e2e/shell/spawned_process.hpp"
#include "e2e/shell/test_desktop.hpp"
#include "e2e/shell/tray_menu.hpp"
#include "e2e/shell/x_windows.hpp"

namespace gbx::test {
namespace {

using namespace std::chrono_literals;

// The status line first (nobody is signed in here), then the items.
// What the menu shows ("Resume uploads" is there only while paused).
const std::vector<std::string> kMenu{"Signed out", "Open Glimmerbox", "Go to Website", "Pause uploads",
                                     "Quit"};

class TrayQuitTest : public ::testing::Test {
 protected:
  explicit TrayQuitTest(bool windowManager)
      : desktop(DesktopOptions{.forbiddenBusName = std::nullopt, .windowManager = windowManager}),
        windows(desktop.display()) {}

  std::unique_ptr<SpawnedProcess> launch() {
    const auto home = desktop.root() / "home";
    std::filesystem::create_directories(home / "Desktop");
    return std::make_unique<SpawnedProcess>(std::vector<std::string>{GBX_DESKTOP_EXE},
                                            EnvOverrides{{"HOME", home.string()}},
                                            desktop.root() / "program.out", desktop.root() / "program.err");
  }

  [[nodiscard]] std::string errors() const { return readText(desktop.root() / "program.err"); }

  // The program's tray icon, once it has registered with the watcher.
  static std::string trayItem(const FakeStatusNotifierWatcher& tray) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (tray.items().empty()) {
      if (std::chrono::steady_clock::now() > deadline) {
        throw std::runtime_error("the tray icon did not register with the watcher");
      }
      std::this_thread::sleep_for(50ms);
    }
    return tray.items().front();
  }

  TestDesktop desktop;
  XWindows windows;
};

// No window manager: a close that comes before the program has learnt of the
// tray host asks for a minimise, which then does nothing, and is repeated.
class WithTrayHostTest : public TrayQuitTest {
 protected:
  WithTrayHostTest() : TrayQuitTest(false) {}
};

// A window manager, so that minimising does something.
class WithoutTrayHostTest : public TrayQuitTest {
 protected:
  WithoutTrayHostTest() : TrayQuitTest(true) {}
};

TEST_F(WithTrayHostTest, ClosingHidesTheWindowAndTheTraysQuitEndsTheProgram) {
  FakeStatusNotifierWatcher tray(desktop.busAddress(), true);
  auto program = launch();
  const auto window = windows.waitShown(program->pid(), 60s);
  ASSERT_TRUE(window.has_value()) << errors();
  const TrayMenu menu(desktop.busAddress(), trayItem(tray));
  // The session check answers soon after the window shows.
  const auto settled = std::chrono::steady_clock::now() + 30s;
  while (menu.labels().front() != "Signed out" && std::chrono::steady_clock::now() < settled) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(menu.labels(), kMenu);
  EXPECT_EQ(menu.disabledLabels(), std::vector<std::string>{"Signed out"});
  EXPECT_EQ(menu.title(), "Signed out");

  ASSERT_TRUE(windows.closeUntilHidden(*window, 30s));
  EXPECT_FALSE(program->exited());

  // The tray brings it back, and closing hides it again.
  menu.click("Open Glimmerbox");
  ASSERT_TRUE(windows.waitShown(program->pid(), 30s).has_value());
  ASSERT_TRUE(windows.closeUntilHidden(*window, 30s));
  EXPECT_FALSE(program->exited());

  menu.click("Quit");
  ASSERT_TRUE(program->waitFor(30s).has_value()) << errors();
  EXPECT_EQ(program->exitCode(), 0) << errors();
}

TEST_F(WithoutTrayHostTest, ClosingMinimisesTheWindowAndTheTraysQuitEndsTheProgram) {
  // A watcher with no host behind it: the icon registers, but nothing shows it.
  FakeStatusNotifierWatcher tray(desktop.busAddress(), false);
  auto program = launch();
  const auto window = windows.waitShown(program->pid(), 60s);
  ASSERT_TRUE(window.has_value()) << errors();
  const TrayMenu menu(desktop.busAddress(), trayItem(tray));
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (errors().find("running without a system tray") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_NE(errors().find("running without a system tray"), std::string::npos) << errors();

  windows.requestClose(*window);
  ASSERT_TRUE(windows.waitIconic(*window, 30s));
  EXPECT_FALSE(program->exited());

  menu.click("Quit");
  ASSERT_TRUE(program->waitFor(30s).has_value()) << errors();
  EXPECT_EQ(program->exitCode(), 0) << errors();
}

}  // namespace
}  // namespace gbx::test
