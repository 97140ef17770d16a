/*
 * Connects the facilities to the event loop, worker pool and image runtime they share, and limits
 * the HTTP clients and the file access to their scopes.
 */
#include "host/main/facilities.hpp"

#include "core/build_config.hpp"
#include "platform/credentials/threaded_credential_store.hpp"

namespace gbx::host {
namespace {

// Names this program's folder of failed thumbnails in the desktop's cache.
constexpr const char* kProgramName = "glimmerbox-desktop";

}  // namespace

// Members are built in the order the class declares them, whatever the order here, and destroyed
// in reverse. So network, vips and pool must stay declared above the members that take them, and
// files above thumbnailer. The event loop is held by reference and must outlive this object.
Facilities::Facilities(core::EventLoop& eventLoop, const DeploymentSettings& settings,
                       const FacilityFolders& folders)
    : loop(eventLoop),
      dataDir(folders.data),
      apiHttp(network, loop, platform::UrlScope::apiPatterns(settings.apiBaseUrl)),
      authHttp(network, loop, platform::UrlScope::authPatterns(settings.supabaseUrl)),
      files(platform::PathScope::screenshotFolders(folders.desktopFolders, folders.pictureFolders), pool,
            loop),
      codec(loop, pool, vips),
      thumbnailer(loop, pool, vips, files, platform::DesktopThumbnailCache(folders.thumbnails, kProgramName),
                  std::string(config::kProductName) + " Desktop " + std::string(config::kVersion)),
      credentials(platform::makeCredentialStore(loop, settings.appId, folders.data)),
      notifier(loop, std::string(config::kProductName), folders.notifyIcon.string()),
      loginStart(loop, pool, folders.configHome, settings.appId, folders.executable) {}

}  // namespace gbx::host
