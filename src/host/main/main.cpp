// Composition root: builds the loop, the facilities, the host's shared state, the
// bridge with its commands, the UI layer and the desktop shell, wires them
// together and runs the program. No behaviour lives here.
#include <glib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "core/glib_loop.hpp"
#include "host/bridge/bridge.hpp"
#include "host/commands/shell_commands.hpp"
#include "host/discovery/discovery_commands.hpp"
#include "host/discovery/screenshot_dirs.hpp"
#include "host/main/deployment_settings.hpp"
#include "host/main/facilities.hpp"
#include "host/main/memory_policy.hpp"
#include "host/main/ui_layer.hpp"
#include "host/oauth/oauth_commands.hpp"
#include "host/shell/desktop_shell.hpp"
#include "host/shell/instance_lock.hpp"
#include "host/shell/tray.hpp"
#include "host/state/shared_state.hpp"
#include "host/watcher/watcher_commands.hpp"
#include "platform/store/app_data_dir.hpp"
#include "platform/thumbnails/cache_root.hpp"
#include "ui/page/page_assets.hpp"

namespace {

// How long quitting waits for the saves already asked for.
constexpr std::chrono::milliseconds kSaveWaitAtExit{2000};

// The program file that runs now, as the desktop should start it at login; its
// usual installed place when the system does not tell.
std::filesystem::path runningExecutable() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path("/usr/bin/glimmerbox-desktop") : path;
}

int runProgram(int argc, char** argv) {
  using namespace gbx;
  host::returnLargeBlocksToTheSystem();
  const host::DeploymentSettings settings = host::deploymentSettings();
  const std::filesystem::path runtimeDir = std::filesystem::path(g_get_user_runtime_dir()) / settings.appId;
  const std::filesystem::path dataDir = platform::appDataDir();
  // Without $XDG_RUNTIME_DIR (GLib then names the cache folder) the lock is in the data folder only.
  const char* sessionRuntime = g_getenv("XDG_RUNTIME_DIR");
  const bool hasSessionRuntime = sessionRuntime != nullptr && *sessionRuntime != '\0';

  // Before the loop: every callback the loop runs reports what escapes it here.
  core::UnhandledErrors errors(std::cerr);
  core::GlibLoop loop(errors);
  host::Bridge bridge(loop);
  host::Facilities facilities(loop, settings,
                              host::FacilityFolders{
                                  .data = dataDir,
                                  .thumbnails = platform::desktopThumbnailRoot(),
                                  .notifyIcon = runtimeDir / (std::string(host::kTrayId) + ".png"),
                                  .desktopFolders = host::folder_list(host::desktop_folder()),
                                  .pictureFolders = host::folder_list(host::pictures_folder()),
                                  .configHome = g_get_user_config_dir(),
                                  .executable = runningExecutable(),
                              });
  host::SharedState state;
  host::UiLayer ui(facilities, bridge, settings, errors);

  host::DesktopShell shell(
      host::ShellSettings{
          .appId = settings.appId,
          .websiteUrl = settings.apiBaseUrl,
          .trayIconDir = runtimeDir,
          .pageFiles = ui::page::embeddedFiles(),
          .pageImages = &ui.images(),
          .instanceLockPaths =
              host::instance_lock_paths(hasSessionRuntime ? runtimeDir : std::filesystem::path(), dataDir),
      },
      state, facilities.opener, facilities.deepLinks, errors);

  host::register_shell_commands(bridge, state, shell, facilities.opener, settings.apiBaseUrl);
  host::register_discovery_commands(bridge);
  host::register_watcher_commands(bridge, state);
  host::register_oauth_commands(bridge, state);

  shell.onTrayItem([&ui](std::string_view itemId) { ui.trayItem(itemId); });
  ui.showUploadPauseWith([&shell](bool paused, const std::string& resumeLabel) {
    if (host::Tray* tray = shell.tray()) {
      tray->showUploadPause(paused, resumeLabel);
    }
  });
  shell.onMainWindowCreated([&ui](ui::PageView& page) { ui.attach(page); });
  ui.onTrayStatus([&shell](const std::string& line) { shell.setTrayStatus(line); });
  facilities.notifier.onAction([&ui, &shell](platform::NotificationAction action) {
    ui.notificationChosen(action);
    shell.showMainWindow();
  });
  // Timed token refresh runs while the user can see the window.
  shell.onMainWindowVisibilityChanged(
      [&ui](bool visible) { ui.services().session().setPageVisible(visible); });

  const int code = shell.run(argc, argv);
  // Saves already asked for (a switch flipped just before "Quit App", the
  // ledger's last entry) get a moment to reach the disk; a stuck one does not
  // keep the program from ending.
  if (!facilities.pool.finishBeforeExit().waitUntilIdle(
          kSaveWaitAtExit, [&loop] { loop.runOnce(std::chrono::milliseconds(20)); },
          [&loop] { return loop.monotonicMs(); })) {
    std::cerr << "glimmerbox-desktop: a save was still unfinished " << kSaveWaitAtExit.count()
              << " ms after quitting; the program ends without it\n";
  }
  // Background threads are detached and still hold references to the bridge and
  // the loop; the process ends here, without tearing those down under them.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

}  // namespace

int main(int argc, char** argv) {
  return runProgram(argc, argv);
}
