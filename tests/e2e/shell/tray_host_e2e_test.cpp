// Closing the main window with and without a tray host, in this process on a
// private display (with a minimal window manager, so that minimising does
// something) and a private session bus, where a stand-in StatusNotifierWatcher
// plays the desktop's tray. Also the main window's visibility reports, and what
// the page makes of them: the Monitoring card's dot keeps still while the window
// cannot be seen.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/build_config.hpp"
#include "core/sleep.hpp"
#include "e2e/shell/desktop_environment.hpp"
#include "e2e/shell/fake_status_notifier_watcher.hpp"
#include "e2e/shell/shell_harness.hpp"
#include "e2e/shell/spawned_process.hpp"

namespace gbx::test {
namespace {

using namespace std::chrono_literals;
using Announce = FakeStatusNotifierWatcher::Announce;
using host::TrayHostPresence;

auto* const desktopEnvironment =
    dynamic_cast<DesktopEnvironment*>(::testing::AddGlobalTestEnvironment(new DesktopEnvironment(
        DesktopOptions{.forbiddenBusName = std::nullopt, .windowManager = true})));  // owned by gtest

constexpr const char* kWithoutLine =
    "glimmerbox-desktop: running without a system tray; closing the window minimises it instead of hiding "
    "it to the tray\n";
constexpr const char* kAppearedLine =
    "glimmerbox-desktop: a system tray is now available; closing the window hides it to the tray again\n";
constexpr const char* kGoneLine =
    "glimmerbox-desktop: the system tray has gone; closing the window minimises it instead of hiding it to "
    "the tray\n";

std::filesystem::path iconDir() {
  return desktopEnvironment->desktop().runtimeDir() / "icons";
}

bool hidden(GtkWindow* window) {
  return !gtk_widget_get_visible(GTK_WIDGET(window));
}
bool iconified(GtkWindow* window) {
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
  return surface != nullptr && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_ICONIFIED) != 0;
}
// On screen: shown, mapped by the window manager and not minimised.
bool onScreen(GtkWindow* window) {
  return gtk_widget_get_visible(GTK_WIDGET(window)) && gtk_widget_get_mapped(GTK_WIDGET(window)) &&
         !iconified(window);
}

// The harness with the visibility reports recorded.
struct TrayHostHarness : ShellHarness {
  explicit TrayHostHarness(std::string appId) : ShellHarness(std::move(appId), iconDir()) {
    shell.onMainWindowVisibilityChanged([this](bool visible) { visibility.push_back(visible); });
  }
  core::Task<void> waitForPresence(TrayHostPresence presence) {
    co_await waitUntil([this, presence] { return shell.trayHostPresence() == presence; },
                       "the tray host state");
  }
  core::Task<void> waitForShownPage() {
    co_await waitUntil([this] { return pageReady && onScreen(mainWindow()); }, "the page to be shown");
    co_await waitUntil([this] { return visibility == std::vector<bool>{true}; },
                       "the first visibility report");
  }
  std::vector<bool> visibility;
};

int runCapturingErrors(TrayHostHarness& h, std::function<core::Task<void>(TrayHostHarness&)> script,
                       std::string& errors) {
  ::testing::internal::CaptureStderr();
  const int code = h.run({}, [script = std::move(script)](ShellHarness& harness) {
    return script(static_cast<TrayHostHarness&>(harness));
  });
  errors = ::testing::internal::GetCapturedStderr();
  return code;
}

core::Task<void> minimiseWithoutATrayHost(TrayHostHarness& h) {
  co_await h.waitForShownPage();
  co_await h.waitForPresence(TrayHostPresence::Absent);
  GtkWindow* main = h.mainWindow();

  // The flag is true, but with no tray host to bring it back the window is minimised, not hidden.
  gtk_window_close(main);
  co_await h.waitUntil([&] { return iconified(main); }, "the window to be minimised");
  EXPECT_FALSE(hidden(main));
  EXPECT_EQ(h.mainWindow(), main);
  co_await h.waitUntil([&] { return h.visibility.size() == 2; }, "the window reported not visible");
  EXPECT_EQ(h.visibility, (std::vector<bool>{true, false}));

  // Launching the program again brings the window back.
  {
    SpawnedProcess again({GBX_DESKTOP_EXE});
    co_await h.waitUntil([&] { return again.exited(); }, "the second launch to end");
    EXPECT_EQ(again.exitCode(), 0);
  }
  co_await h.waitUntil([&] { return onScreen(main); }, "the window to be restored");
  co_await h.waitUntil([&] { return h.visibility.size() == 3; }, "the window reported visible");
  EXPECT_EQ(h.visibility, (std::vector<bool>{true, false, true}));

  // With the flag false the close goes through: the window is gone, and so is the program.
  EXPECT_TRUE(h.bridge.invoke("set_hide_to_tray_on_close", Json{{"enabled", false}}).has_value());
  gtk_window_close(main);
}

TEST(TrayHostE2e, WithoutATrayHostCloseMinimisesAndRelaunchRestores) {
  // The real program as the second launch: both must use the same application id.
  TrayHostHarness h{std::string(config::kAppId)};
  std::string errors;
  EXPECT_EQ(runCapturingErrors(h, minimiseWithoutATrayHost, errors), 0);
  EXPECT_EQ(h.mainWindow(), nullptr);
  EXPECT_EQ(h.visibility, (std::vector<bool>{true, false, true, false}));
  EXPECT_EQ(errors, kWithoutLine);
}

core::Task<void> followTheHostComingAndGoing(TrayHostHarness& h, FakeStatusNotifierWatcher& watcher) {
  co_await h.waitForShownPage();
  co_await h.waitForPresence(TrayHostPresence::Present);
  co_await h.waitUntil([&] { return !watcher.items().empty(); },
                       "the tray icon to register with the watcher");
  GtkWindow* main = h.mainWindow();

  gtk_window_close(main);
  co_await h.waitUntil([&] { return hidden(main); }, "the window to hide");
  EXPECT_FALSE(iconified(main));
  co_await h.waitUntil([&] { return h.visibility.size() == 2; }, "the window reported not visible");

  // The host goes while the window is hidden: it comes back minimised, within reach.
  watcher.setHostRegistered(false, Announce::HostSignal);
  co_await h.waitForPresence(TrayHostPresence::Absent);
  co_await h.waitUntil([&] { return !hidden(main) && iconified(main); }, "the window back, minimised");
  EXPECT_EQ(h.visibility, (std::vector<bool>{true, false}));

  h.chooseTrayItem("settings");
  co_await h.waitUntil([&] { return onScreen(main); }, "the window to be restored");
  co_await h.waitUntil([&] { return h.visibility.size() == 3; }, "the window reported visible");

  gtk_window_close(main);  // no host: minimised
  co_await h.waitUntil([&] { return iconified(main); }, "the window to be minimised");
  co_await h.waitUntil([&] { return h.visibility.size() == 4; }, "the window reported not visible");
  h.chooseTrayItem("settings");
  co_await h.waitUntil([&] { return onScreen(main); }, "the window to be restored");

  // A host announced as a property change counts as well; closing hides again,
  // and the window comes back from the tray on screen, not minimised.
  watcher.setHostRegistered(true, Announce::PropertiesChanged);
  co_await h.waitForPresence(TrayHostPresence::Present);
  gtk_window_close(main);
  co_await h.waitUntil([&] { return hidden(main); }, "the window to hide");
  h.chooseTrayItem("settings");
  co_await h.waitUntil([&] { return onScreen(main); }, "the window to come back");
  co_await h.waitUntil([&] { return h.visibility.size() == 7; }, "every visibility report");
  EXPECT_EQ(h.visibility, (std::vector<bool>{true, false, true, false, true, false, true}));
  h.shell.requestExit(0);
}

TEST(TrayHostE2e, WithATrayHostCloseHidesAndTheHostComingAndGoingIsFollowed) {
  FakeStatusNotifierWatcher watcher(desktopEnvironment->desktop().busAddress(), true);
  TrayHostHarness h{"app.glimmerbox.desktop.test.trayhost"};
  std::string errors;
  EXPECT_EQ(
      runCapturingErrors(
          h, [&](TrayHostHarness& harness) { return followTheHostComingAndGoing(harness, watcher); }, errors),
      0);
  EXPECT_EQ(errors, std::string(kGoneLine) + kAppearedLine);
}

core::Task<void> followTheWatcherOnTheBus(TrayHostHarness& h) {
  co_await h.waitForShownPage();
  co_await h.waitForPresence(TrayHostPresence::Absent);
  GtkWindow* main = h.mainWindow();

  // A watcher without a host is no tray host.
  auto watcher =
      std::make_unique<FakeStatusNotifierWatcher>(desktopEnvironment->desktop().busAddress(), false);
  co_await h.waitUntil([&] { return !watcher->items().empty(); },
                       "the tray icon to register with the watcher");
  EXPECT_EQ(h.shell.trayHostPresence(), TrayHostPresence::Absent);
  watcher->setHostRegistered(true);
  co_await h.waitForPresence(TrayHostPresence::Present);

  // The watcher leaves the bus (the panel ends): no tray host again.
  watcher.reset();
  co_await h.waitForPresence(TrayHostPresence::Absent);
  gtk_window_close(main);
  co_await h.waitUntil([&] { return iconified(main); }, "the window to be minimised");
  EXPECT_FALSE(hidden(main));
  h.shell.requestExit(0);
}

TEST(TrayHostE2e, AWatcherAppearingAndLeavingTheBusIsFollowed) {
  TrayHostHarness h{"app.glimmerbox.desktop.test.trayhostbus"};
  std::string errors;
  EXPECT_EQ(runCapturingErrors(h, followTheWatcherOnTheBus, errors), 0);
  EXPECT_EQ(errors, std::string(kWithoutLine) + kAppearedLine + kGoneLine);
}

// What the page says of its own visibility, and the dot's picture (none: still).
constexpr const char* kPageVisibility =
    "[document.documentElement.getAttribute('data-visibility'),"
    " getComputedStyle(document.querySelector('#watcher-summary .watcher-pulse')).backgroundImage]";

core::Task<void> waitForPage(TrayHostHarness& h, bool visible, std::string what) {
  const Json expected =
      visible ? Json::array({"visible", "url(\"glimmerbox://localhost/assets/watcher-pulse.png\")"})
              : Json::array({"hidden", "none"});
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  for (;;) {
    const Json seen = co_await h.evaluateInPage(kPageVisibility);
    if (seen == expected) {
      co_return;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("timed out waiting for " + what + ": the page says " + seen.dump());
    }
    co_await core::sleep(h.loop, 50ms);
  }
}

core::Task<void> keepTheDotStillWhileUnseen(TrayHostHarness& h, FakeStatusNotifierWatcher& watcher) {
  co_await h.waitForShownPage();
  co_await h.waitForPresence(TrayHostPresence::Present);
  co_await h.waitUntil([&] { return !watcher.items().empty(); },
                       "the tray icon to register with the watcher");
  GtkWindow* main = h.mainWindow();
  h.shell.mainWindow()->pageView().apply(Json::parse(R"([{"op":"children","id":"watcher-summary",
      "children":[{"tag":"span","classes":["watcher-pulse"]},{"tag":"#text","text":"Active"}]}])"));
  co_await waitForPage(h, true, "the dot to pulse");

  gtk_window_close(main);  // hidden to the tray
  co_await h.waitUntil([&] { return hidden(main); }, "the window to hide");
  co_await waitForPage(h, false, "the dot to keep still in the tray");
  h.chooseTrayItem("settings");
  co_await waitForPage(h, true, "the dot to pulse again");

  gtk_window_iconify(main);
  co_await h.waitUntil([&] { return iconified(main); }, "the window to be minimised");
  co_await waitForPage(h, false, "the dot to keep still while minimised");
  gtk_window_deiconify(main);
  co_await h.waitUntil([&] { return onScreen(main); }, "the window to be restored");
  co_await waitForPage(h, true, "the dot to pulse once restored");
  EXPECT_EQ(h.visibility, (std::vector<bool>{true, false, true, false, true}));
  h.shell.requestExit(0);
}

TEST(TrayHostE2e, TheDotKeepsStillWhileTheWindowIsHiddenOrMinimised) {
  FakeStatusNotifierWatcher watcher(desktopEnvironment->desktop().busAddress(), true);
  TrayHostHarness h{"app.glimmerbox.desktop.test.pagevisibility"};
  std::string errors;
  EXPECT_EQ(
      runCapturingErrors(
          h, [&](TrayHostHarness& harness) { return keepTheDotStillWhileUnseen(harness, watcher); }, errors),
      0);
  EXPECT_EQ(errors, "");
}

}  // namespace
}  // namespace gbx::test
