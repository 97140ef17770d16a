#include "host/main/facilities.hpp"

#include "core/build_config.hpp"
#include "platform/credentials/threaded_credential_store.hpp"

namespace gbx::host {

Facilities::Facilities(core::EventLoop& eventLoop, const DeploymentSettings& settings,
                       const FacilityFolders& folders)
    : loop(eventLoop),
      dataDir(folders.data),
      apiHttp(network, loop, platform::UrlScope::apiPatterns(settings.apiBaseUrl)),
      authHttp(network, loop, platform::UrlScope::authPatterns(settings.supabaseUrl)),
      files(platform::PathScope::screenshotFolders(folders.desktopFolders, folders.pictureFolders), pool,
            loop),
      codec(loop, pool, vips),
      thumbnailer(loop, pool, vips),
      credentials(platform::makeCredentialStore(loop, settings.appId, folders.data)),
      notifier(loop, std::string(config::kProductName), folders.notifyIcon.string()) {}

}  // namespace gbx::host
