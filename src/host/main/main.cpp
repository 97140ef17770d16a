// Composition root: builds the loop, the facilities, the host's shared state, the
// bridge with its commands, the UI layer and the desktop shell, wires them
// together and runs the program. No behaviour lives here.
#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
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
#include "host/shell/tray.hpp"
#include "host/state/shared_state.hpp"
#include "host/watcher/watcher_commands.hpp"
#include "platform/store/app_data_dir.hpp"
#include "platform/thumbnails/cache_root.hpp"
#include "ui/page/page_assets.hpp"

namespace {

int runProgram(int argc, char** argv) {
  using namespace gbx;
  host::returnLargeBlocksToTheSystem();
  const host::DeploymentSettings settings = host::deploymentSettings();
  const std::filesystem::path runtimeDir = std::filesystem::path(g_get_user_runtime_dir()) / settings.appId;

  core::GlibLoop loop;
  host::Bridge bridge(loop);
  host::Facilities facilities(loop, settings,
                              host::FacilityFolders{
                                  .data = platform::appDataDir(),
                                  .thumbnails = platform::desktopThumbnailRoot(),
                                  .notifyIcon = runtimeDir / (std::string(host::kTrayId) + ".png"),
                                  .desktopFolders = host::folder_list(host::desktop_folder()),
                                  .pictureFolders = host::folder_list(host::pictures_folder()),
                              });
  host::SharedState state;
  host::UiLayer ui(facilities, bridge, settings);

  host::DesktopShell shell(
      host::ShellSettings{
          .appId = settings.appId,
          .websiteUrl = settings.apiBaseUrl,
          .trayIconDir = runtimeDir,
          .pageFiles = ui::page::embeddedFiles(),
          .pageImages = &ui.images(),
      },
      state, facilities.opener, facilities.deepLinks);

  host::register_shell_commands(bridge, state, shell, facilities.opener, settings.apiBaseUrl);
  host::register_discovery_commands(bridge);
  host::register_watcher_commands(bridge, state);
  host::register_oauth_commands(bridge, state);

  shell.onMainWindowCreated([&ui](ui::PageView& page) { ui.attach(page); });
  // Timed token refresh runs while the user can see the window.
  shell.onMainWindowVisibilityChanged(
      [&ui](bool visible) { ui.services().session().setPageVisible(visible); });

  const int code = shell.run(argc, argv);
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
