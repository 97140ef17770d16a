#pragma once
// The platform facilities the UI layer may use, built once in the order the
// page's grant lists them, each with its scope from the permission set: the
// worker pool, HTTP (the API's paths, and the auth service's), files (the
// screenshot folders), the image codec and its ladder, the thumbnails (through
// the desktop's thumbnail cache), credentials, the JSON store's folder,
// notifications, the URL opener and the deep-link intake.
#include <filesystem>
#include <memory>
#include <string>

#include "core/event_loop.hpp"
#include "core/worker_pool.hpp"
#include "host/main/deployment_settings.hpp"
#include "platform/autostart/xdg_autostart_entry.hpp"
#include "platform/codec/vips_image_codec.hpp"
#include "platform/codec/vips_runtime.hpp"
#include "platform/credentials/credential_store.hpp"
#include "platform/deeplink/deep_links.hpp"
#include "platform/files/disk_file_access.hpp"
#include "platform/http/curl_http_client.hpp"
#include "platform/http/curl_network.hpp"
#include "platform/network/gio_network_monitor.hpp"
#include "platform/notify/libnotify_notifier.hpp"
#include "platform/opener/gio_opener.hpp"
#include "platform/thumbnails/desktop_thumbnailer.hpp"
#include "ui/recompress/ladder_recompressor.hpp"

namespace gbx::host {

struct FacilityFolders {
  std::filesystem::path data;        // per-user data folder of the program
  std::filesystem::path thumbnails;  // the desktop's thumbnail cache
  std::filesystem::path notifyIcon;  // image file notifications show
  std::vector<std::filesystem::path> desktopFolders;
  std::vector<std::filesystem::path> pictureFolders;
  std::filesystem::path configHome;  // $XDG_CONFIG_HOME: its autostart folder starts programs at login
  std::filesystem::path executable;  // this program, as the desktop starts it at login
};

class Facilities {
 public:
  Facilities(core::EventLoop& loop, const DeploymentSettings& settings, const FacilityFolders& folders);

  core::EventLoop& loop;
  std::filesystem::path dataDir;
  // Before the pool, so that it is shut down after the pool has joined its threads:
  // a picture job still running at quit uses libvips and the runtime's job count.
  platform::VipsRuntime vips{"glimmerbox-desktop"};
  // Picture work and file reads and saves run below the main thread, which
  // answers the page.
  core::WorkerPool pool{0, core::ThreadPriority::Background};
  platform::CurlNetwork network;
  platform::CurlHttpClient apiHttp;
  platform::CurlHttpClient authHttp;
  platform::DiskFileAccess files;
  platform::VipsImageCodec codec;
  ui::LadderRecompressor ladder{codec};
  platform::DesktopThumbnailer thumbnailer;
  std::unique_ptr<platform::CredentialStore> credentials;
  platform::LibnotifyNotifier notifier;
  platform::GioOpener opener;
  platform::DeepLinkIntake deepLinks{"glimmerbox"};
  // Made on the main thread, so its signals arrive on the main loop.
  platform::GioNetworkMonitor networkMonitor;
  platform::XdgAutostartEntry loginStart;
};

}  // namespace gbx::host
