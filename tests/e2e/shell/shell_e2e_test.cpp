// The desktop shell in this process on a private display and session bus:
// the window "main" with the page, the tray, close-to-tray, quitting, and the
// hand-over from a second launch of the real program.
#include <gtest/gtest.h>
#include <libayatana-appindicator/app-indicator.h>

#include <algorithm>
#include <fstream>

#include "core/build_config.hpp"
#include "e2e/shell/desktop_environment.hpp"
#include "e2e/shell/fake_status_notifier_watcher.hpp"
#include "e2e/shell/shell_harness.hpp"
#include "e2e/shell/spawned_process.hpp"
#include "host/shell/tray.hpp"
#include "host/shell/webdriver_automation.hpp"

namespace gbx::test {
namespace {

using namespace std::chrono_literals;

// A monitor whose 40 % is above the floor in width only: the minimum becomes 1025 x 700.
auto* const desktopEnvironment = dynamic_cast<DesktopEnvironment*>(
    ::testing::AddGlobalTestEnvironment(new DesktopEnvironment(DesktopOptions{
        .screenWidth = 2562, .screenHeight = 1600, .forbiddenBusName = std::nullopt})));  // owned by gtest

// The desktop's tray: a StatusNotifierWatcher with a host, for every test here
// (closing without one minimises instead; tray_host_e2e_test.cpp covers that).
class TrayEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override {
    watcher_ = std::make_unique<FakeStatusNotifierWatcher>(desktopEnvironment->desktop().busAddress(), true);
  }
  void TearDown() override { watcher_.reset(); }
  [[nodiscard]] FakeStatusNotifierWatcher& watcher() const { return *watcher_; }

 private:
  std::unique_ptr<FakeStatusNotifierWatcher> watcher_;
};
auto* const trayEnvironment = dynamic_cast<TrayEnvironment*>(
    ::testing::AddGlobalTestEnvironment(new TrayEnvironment));  // owned by gtest

std::string uniqueAppId(std::string_view test) {
  return "app.glimmerbox.desktop.test." + std::string(test);
}

std::filesystem::path iconDir() {
  return desktopEnvironment->desktop().runtimeDir() / "icons";
}

bool visible(GtkWindow* window) {
  return window != nullptr && gtk_widget_get_visible(GTK_WIDGET(window));
}
bool mapped(GtkWindow* window) {
  return window != nullptr && gtk_widget_get_mapped(GTK_WIDGET(window));
}

core::Task<void> waitForShownPage(ShellHarness& h) {
  co_await h.waitUntil([&] { return h.pageReady && mapped(h.mainWindow()); }, "the page to report ready");
  co_await h.waitUntil([&] { return h.shell.trayHostPresence() == host::TrayHostPresence::Present; },
                       "the tray host to be known");
}

core::Task<void> checkLaunch(ShellHarness& h) {
  co_await waitForShownPage(h);
  GtkWindow* main = h.mainWindow();
  co_await h.waitUntil([&] { return serverSize(main) == std::pair{1035, 736}; }, "the window at 1035 x 736");
  EXPECT_STREQ(gtk_window_get_title(main), "Glimmerbox");
  EXPECT_TRUE(gtk_window_get_decorated(main));
  EXPECT_TRUE(gtk_window_get_resizable(main));
  gboolean dark = FALSE;
  g_object_get(gtk_settings_get_for_screen(gtk_window_get_screen(main)), "gtk-application-prefer-dark-theme",
               &dark, nullptr);
  EXPECT_TRUE(dark);
  // Launch focus is the window manager's to give (there is none on this display):
  // the window asks for it when it is mapped. show_main_window's focus is checked below.
  EXPECT_TRUE(gtk_window_get_focus_on_map(main));
  EXPECT_TRUE(gtk_window_get_accept_focus(main));
  EXPECT_EQ(h.shell.window("settings"), nullptr);

  const host::Tray* tray = h.shell.tray();
  EXPECT_STREQ(app_indicator_get_id(tray->indicator()), "main-tray");
  EXPECT_EQ(app_indicator_get_status(tray->indicator()), APP_INDICATOR_STATUS_ACTIVE);
  EXPECT_STREQ(app_indicator_get_icon(tray->indicator()), tray->iconPath().c_str());
  EXPECT_TRUE(std::filesystem::is_regular_file(tray->iconPath()));
  const char* title = app_indicator_get_title(tray->indicator());
  EXPECT_TRUE(title == nullptr || *title == '\0');
  co_await h.waitUntil([] { return !trayEnvironment->watcher().items().empty(); },
                       "the icon to register with the desktop's tray");
  using Items = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(h.trayItems(), (Items{{"status", ""},
                                  {"settings", "Open Glimmerbox"},
                                  {"website", "Go to Website"},
                                  {"pause-uploads", "Pause uploads"},
                                  {"resume-uploads", "Resume uploads"},
                                  {"quit", "Quit"}}));
  // The status line follows what it is told, in the menu and as the icon's title.
  h.shell.setTrayStatus("Watching 2 folders");
  EXPECT_EQ(h.trayItems().front(), (std::pair<std::string, std::string>{"status", "Watching 2 folders"}));
  EXPECT_STREQ(app_indicator_get_title(tray->indicator()), "Watching 2 folders");
  EXPECT_TRUE(h.deepLinks.startUrls().empty());
  EXPECT_FALSE(webkit_web_view_is_controlled_by_automation(h.shell.mainWindow()->webView()));

  auto reply = h.bridge.invoke("quit_app");
  EXPECT_TRUE(reply.has_value() && reply->is_null());
}

TEST(ShellE2e, LaunchShowsTheMainWindowWithThePageAndTheTray) {
  ShellHarness h(uniqueAppId("launch"), iconDir());
  EXPECT_EQ(h.run({}, checkLaunch), 0);
}

core::Task<void> checkMinimumSize(ShellHarness& h) {
  co_await waitForShownPage(h);
  GtkWindow* main = h.mainWindow();
  gtk_window_resize(main, 300, 200);
  co_await h.waitUntil(
      [&] {
        return serverSize(main) == std::pair{1025, 700};
      },
      "the window held at 1025 x 700");
  gtk_window_resize(main, 1300, 900);
  co_await h.waitUntil([&] { return serverSize(main) == std::pair{1300, 900}; }, "the window at 1300 x 900");
  h.shell.requestExit(0);
}

TEST(ShellE2e, MinimumSizeIsFortyPercentOfTheMonitor) {
  ShellHarness h(uniqueAppId("minsize"), iconDir());
  EXPECT_EQ(h.run({}, checkMinimumSize), 0);
}

core::Task<void> closeToTrayThenForReal(ShellHarness& h) {
  co_await waitForShownPage(h);
  GtkWindow* main = h.mainWindow();

  // The flag starts true: before the page sends its preference, a close hides the window.
  gtk_window_close(main);
  co_await h.waitUntil([&] { return !mapped(h.mainWindow()); }, "the window to hide");
  EXPECT_EQ(h.mainWindow(), main);

  // Hidden, the program keeps running: the tray brings the window back as it was.
  h.chooseTrayItem("website");
  EXPECT_EQ(h.opener.opened, std::vector<std::string>{kTestWebsite});
  EXPECT_FALSE(visible(main));
  h.chooseTrayItem("settings");
  co_await h.waitUntil([&] { return mapped(main); }, "the window to come back");
  EXPECT_EQ(serverSize(main), (std::pair{1035, 736}));
  co_await h.waitUntil([&] { return gtk_window_is_active(main) != FALSE; }, "the window to have the focus");

  // "Open Glimmerbox" on a window already shown keeps it shown.
  h.chooseTrayItem("settings");
  EXPECT_TRUE(visible(main));

  auto reply = h.bridge.invoke("set_hide_to_tray_on_close", Json{{"enabled", false}});
  EXPECT_TRUE(reply.has_value() && reply->is_null());
  gtk_window_close(main);  // now the window really closes, and with it the application
}

TEST(ShellE2e, CloseHidesWhileTheFlagIsTrueAndEndsTheProgramWhenFalse) {
  ShellHarness h(uniqueAppId("close"), iconDir());
  EXPECT_EQ(h.run({}, closeToTrayThenForReal), 0);
  EXPECT_EQ(h.mainWindow(), nullptr);
}

core::Task<void> brokenFlagThenQuitFromTray(ShellHarness& h) {
  co_await waitForShownPage(h);
  GtkWindow* main = h.mainWindow();
  EXPECT_TRUE(h.bridge.invoke("set_hide_to_tray_on_close", Json{{"enabled", false}}).has_value());
  try {
    (void)h.state.hide_to_tray_on_close->with(
        [](bool&) -> bool { throw std::runtime_error("holder failed"); });
  } catch (const std::runtime_error&) {
  }
  auto refused = h.bridge.invoke("set_hide_to_tray_on_close", Json{{"enabled", false}});
  EXPECT_FALSE(refused.has_value());
  if (!refused) {
    EXPECT_EQ(refused.error(), "hide_to_tray_on_close lock poisoned");
  }

  // A broken flag counts as true, even though the last value stored was false.
  // (Had the close gone through, the window would be gone: mainWindow() null.)
  gtk_window_close(main);
  co_await h.waitUntil([&] { return !visible(h.mainWindow()); }, "the window to hide");
  EXPECT_EQ(h.mainWindow(), main);

  h.chooseTrayItem("quit");  // while the window is hidden
}

TEST(ShellE2e, BrokenFlagStillHidesAndQuitFromTheTrayExitsWithZero) {
  ShellHarness h(uniqueAppId("broken"), iconDir());
  EXPECT_EQ(h.run({}, brokenFlagThenQuitFromTray), 0);
}

TEST(ShellE2e, TrayThatCannotBeCreatedEndsStartupWithAFatalReport) {
  const auto blocked = desktopEnvironment->desktop().root() / "not-a-folder";
  std::ofstream(blocked) << "x";
  ShellHarness h(uniqueAppId("traybroken"), blocked / "icons");
  ::testing::internal::CaptureStderr();
  const int code = h.run({}, [](ShellHarness& harness) -> core::Task<void> {
    ADD_FAILURE() << "the program went on running";
    harness.shell.requestExit(0);
    co_return;
  });
  const std::string report = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 1);
  EXPECT_NE(report.find(
                "glimmerbox-desktop: could not set up the application: cannot create the tray icon folder " +
                (blocked / "icons").string()),
            std::string::npos)
      << report;
}

core::Task<void> checkAutomated(ShellHarness& h) {
  co_await waitForShownPage(h);
  EXPECT_TRUE(webkit_web_view_is_controlled_by_automation(h.shell.mainWindow()->webView()));
  // The option is the program's, not a link to open; the link beside it still is one.
  EXPECT_EQ(h.deepLinks.startUrls(), std::vector<std::string>{"glimmerbox://auth/callback?code=start"});
  h.shell.requestExit(0);
}

std::string textOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "?";
  }
}

// A page message handler, a tray item's signal handler and a posted call that
// throw: each failure is reported, and the shell goes on to quit normally.
TEST(ShellE2e, AHandlerThatThrowsIsReportedAndTheShellGoesOn) {
  ShellHarness h(uniqueAppId("throws"), iconDir());
  std::vector<std::string> reported;
  h.errors.setHook([&reported](const std::exception_ptr& error) { reported.push_back(textOf(error)); });
  h.pageMessageHandler = [](const Json& message) {
    if (message.value("type", "") == "ready") {
      throw std::runtime_error("page message handler failed");
    }
  };
  h.opener.thrown = "opener failed";
  const auto has = [&reported](const std::string& text) {
    return std::ranges::find(reported, text) != reported.end();
  };
  const int code = h.run({}, [&](ShellHarness& harness) -> core::Task<void> {
    co_await waitForShownPage(harness);
    co_await harness.waitUntil([&] { return has("page message handler failed"); }, "the page's report");
    harness.chooseTrayItem("website");
    EXPECT_TRUE(has("opener failed"));
    harness.loop.post([] { throw std::runtime_error("posted call failed"); });
    co_await harness.waitUntil([&] { return has("posted call failed"); }, "the posted call's report");
    EXPECT_TRUE(mapped(harness.mainWindow()));
    harness.chooseTrayItem("quit");
  });
  EXPECT_EQ(code, 0);
}

TEST(ShellE2e, AutomationArgumentMakesTheViewAutomatedAndIsNoLink) {
  if (!host::webdriver_automation_built_in()) {
    GTEST_SKIP() << "this build leaves WebDriver automation out";
  }
  ShellHarness h(uniqueAppId("automation"), iconDir());
  EXPECT_EQ(h.run({"--automation", "glimmerbox://auth/callback?code=start"}, checkAutomated), 0);
}

core::Task<void> secondLaunches(ShellHarness& h) {
  co_await waitForShownPage(h);
  GtkWindow* main = h.mainWindow();
  EXPECT_EQ(h.deepLinks.startUrls(), std::vector<std::string>{"glimmerbox://auth/callback?code=start"});
  std::vector<std::vector<std::string>> delivered;
  h.deepLinks.onOpenUrls([&](const std::vector<std::string>& urls) { delivered.push_back(urls); });
  EXPECT_TRUE(delivered.empty());  // the start links are not delivered again

  gtk_window_close(main);
  co_await h.waitUntil([&] { return !visible(main); }, "the window to hide");

  // A launch with a link hands it over and ends; the window stays as it is.
  const std::string link = "glimmerbox://auth/callback#access_token=abc&refresh_token=def";
  {
    SpawnedProcess second({GBX_DESKTOP_EXE, link});
    co_await h.waitUntil([&] { return second.exited(); }, "the second launch to end");
    EXPECT_EQ(second.exitCode(), 0);
  }
  co_await h.waitUntil([&] { return !delivered.empty(); }, "the link to arrive");
  EXPECT_EQ(delivered, std::vector<std::vector<std::string>>{{link}});
  EXPECT_FALSE(visible(main));

  // A launch without links brings the window back.
  {
    SpawnedProcess third({GBX_DESKTOP_EXE});
    co_await h.waitUntil([&] { return third.exited(); }, "the third launch to end");
    EXPECT_EQ(third.exitCode(), 0);
  }
  co_await h.waitUntil([&] { return mapped(main); }, "the window to come back");

  // Links of other schemes are not deep links: the window is shown, nothing is delivered.
  gtk_window_close(main);
  co_await h.waitUntil([&] { return !visible(main); }, "the window to hide");
  {
    SpawnedProcess fourth({GBX_DESKTOP_EXE, "https://example.test/page"});
    co_await h.waitUntil([&] { return fourth.exited(); }, "the fourth launch to end");
    EXPECT_EQ(fourth.exitCode(), 0);
  }
  co_await h.waitUntil([&] { return mapped(main); }, "the window to come back");
  EXPECT_EQ(delivered.size(), 1U);

  h.deepLinks.onOpenUrls(nullptr);
  h.shell.requestExit(0);
}

TEST(ShellE2e, SecondLaunchHandsOverItsLinksOrShowsTheWindowAndExits) {
  // The real program as the second launch: both must use the same application id.
  ShellHarness h(std::string(config::kAppId), iconDir());
  EXPECT_EQ(h.run({"glimmerbox://auth/callback?code=start", "https://example.test/"}, secondLaunches), 0);
}

}  // namespace
}  // namespace gbx::test
