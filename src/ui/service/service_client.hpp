#pragma once
// The UI layer's one client of the outside services, made once at start-up: the
// session with the auth service, the Glimmerbox API client and the error
// reporter that posts through it.
#include <functional>
#include <string>

#include "core/console.hpp"
#include "core/event_loop.hpp"
#include "platform/credentials/credential_store.hpp"
#include "platform/files/file_access.hpp"
#include "platform/http/http.hpp"
#include "platform/opener/opener.hpp"
#include "ui/recompress/recompressor.hpp"
#include "ui/service/api_client.hpp"
#include "ui/service/telemetry.hpp"
#include "ui/session/auth_session_service.hpp"
#include "ui/session/auth_settings.hpp"

namespace gbx::ui {

struct ServiceFacilities {
  core::EventLoop& loop;
  platform::HttpClient& authHttp;  // scoped to the auth service
  platform::HttpClient& apiHttp;   // scoped to the API's paths
  platform::CredentialStore& credentials;
  platform::Opener& opener;
  platform::FileAccess& files;
  Recompressor& recompressor;
  core::Console& console;
};

struct ServiceSettings {
  AuthSettings auth;
  std::string apiBaseUrl;
};

class ServiceClient {
 public:
  // reportContext gives what error reports record of the app's state when made.
  ServiceClient(const ServiceFacilities& facilities, ServiceSettings settings,
                std::function<ReportContext()> reportContext);

  [[nodiscard]] AuthSessionService& session() { return session_; }
  [[nodiscard]] ApiClient& api() { return api_; }
  [[nodiscard]] Telemetry& telemetry() { return telemetry_; }

 private:
  AuthSessionService session_;
  ApiClient api_;
  Telemetry telemetry_;
};

}  // namespace gbx::ui
