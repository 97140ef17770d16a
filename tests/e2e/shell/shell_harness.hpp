#pragma once
// The desktop shell wired as the program wires it, run in this process so a
// test can drive it: a script (a coroutine) runs on the shell's own loop while
// the application runs, and run() gives the application's exit code.
#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "core/glib_loop.hpp"
#include "core/json.hpp"
#include "core/task.hpp"
#include "host/bridge/bridge.hpp"
#include "host/shell/desktop_shell.hpp"
#include "host/state/shared_state.hpp"
#include "platform/deeplink/deep_links.hpp"
#include "unit/commands/fakes.hpp"

namespace gbx::test {

inline constexpr const char* kTestWebsite = "https://glimmerbox.test";

class ShellHarness;
using ShellScript = std::function<core::Task<void>(ShellHarness&)>;

class ShellHarness {
 public:
  ShellHarness(std::string appId, std::filesystem::path trayIconDir);

  // Runs the application with these arguments (after the program name) and the
  // script; a script that fails or takes too long ends the application.
  int run(const std::vector<std::string>& args, ShellScript script);

  // Resumes once done() holds; throws after limit.
  core::Task<void> waitUntil(std::function<bool()> done, std::string what,
                             std::chrono::seconds limit = std::chrono::seconds(60));

  [[nodiscard]] GtkWindow* mainWindow() const { return shell.window("main"); }
  // Evaluates a script in the main window's page and gives its value as JSON
  // (undefined is null); throws when it fails or takes longer than limit.
  core::Task<Json> evaluateInPage(std::string script, std::chrono::seconds limit = std::chrono::seconds(30));
  // Activates the tray menu item with this id, as a click on it does.
  void chooseTrayItem(std::string_view id) const;
  // The texts of the tray menu's items, in order, with their ids.
  [[nodiscard]] std::vector<std::pair<std::string, std::string>> trayItems() const;

  // Where the shell's handlers report what escapes them; a test may set a hook.
  core::UnhandledErrors errors{std::cerr};
  core::GlibLoop loop{errors};
  host::Bridge bridge{loop};
  host::SharedState state;
  RecordingOpener opener;
  platform::DeepLinkIntake deepLinks{"glimmerbox"};
  host::DesktopShell shell;
  bool pageReady = false;
  // Also hears every message of the page, after pageReady is set.
  std::function<void(const Json& message)> pageMessageHandler;
};

// The size of the window as the display server has it.
[[nodiscard]] std::pair<int, int> serverSize(GtkWindow* window);

}  // namespace gbx::test
