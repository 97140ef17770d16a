// Composition root: builds the loop, the bridge, the host's shared state, the
// facilities and the desktop shell, wires them together and runs the program.
#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "core/build_config.hpp"
#include "core/glib_loop.hpp"
#include "host/bridge/bridge.hpp"
#include "host/commands/shell_commands.hpp"
#include "host/discovery/discovery_commands.hpp"
#include "host/oauth/oauth_commands.hpp"
#include "host/shell/desktop_shell.hpp"
#include "host/state/shared_state.hpp"
#include "host/watcher/watcher_commands.hpp"
#include "platform/deeplink/deep_links.hpp"
#include "platform/opener/gio_opener.hpp"
#include "ui/controller/app_state.hpp"
#include "ui/controller/page_binding.hpp"
#include "ui/controller/store.hpp"
#include "ui/page/page_assets.hpp"

namespace {

constexpr const char* kUrlScheme = "glimmerbox";

int runProgram(int argc, char** argv) {
  using namespace gbx;
  const std::string appId(config::kAppId);
  // Per-user folders named by the application identifier.
  const std::filesystem::path dataDir = std::filesystem::path(g_get_user_data_dir()) / appId;
  const std::filesystem::path runtimeDir = std::filesystem::path(g_get_user_runtime_dir()) / appId;

  core::GlibLoop loop;
  host::Bridge bridge(loop);

  // Facilities, in the order the page's grant lists them.
  platform::GioOpener opener;
  // Native dialogs are GTK's own and need nothing here (the page does not call them).
  // ---- facilities still to be wired here: file access, HTTP client, notifications ----
  platform::DeepLinkIntake deepLinks(kUrlScheme);
  // ---- still to be wired here: key-value store in dataDir ----
  (void)dataDir;

  host::SharedState state;

  host::DesktopShell shell(
      host::ShellSettings{
          .appId = appId,
          .websiteUrl = std::string(config::kApiBaseUrl),
          .trayIconDir = runtimeDir,
          .pageFiles = ui::page::embeddedFiles(),
      },
      state, opener, deepLinks);

  host::register_shell_commands(bridge, state, shell, opener, std::string(config::kApiBaseUrl));
  host::register_discovery_commands(bridge);
  host::register_watcher_commands(bridge, state);
  host::register_oauth_commands(bridge, state);

  // The UI layer: one state record, rendered onto the page from the moment the
  // window exists.
  auto store = ui::createStore(ui::AppState{});
  std::unique_ptr<ui::PageBinding> pageBinding;
  shell.onMainWindowCreated([&](ui::PageView& page) {
    auto dates = ui::DateTexts::forUser();
    if (!dates) {
      std::cerr << "glimmerbox-desktop: date formats unavailable: " << dates.error() << '\n';
      return;
    }
    pageBinding = std::make_unique<ui::PageBinding>(store, page, std::move(*dates));
  });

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
