/*
 * Wires the session, the API client and the telemetry together. Later members take references to
 * earlier ones, so the class must keep declaring session_, api_ and telemetry_ in that order,
 * which is also the order of construction.
 */
#include "ui/service/service_client.hpp"

#include "ui/service/app_session_id.hpp"

namespace gbx::ui {

ServiceClient::ServiceClient(const ServiceFacilities& facilities, ServiceSettings settings,
                             std::function<ReportContext()> reportContext)
    : session_(facilities.loop, facilities.authHttp, facilities.credentials, facilities.opener,
               std::move(settings.auth), facilities.console),
      api_(facilities.apiHttp, facilities.files, facilities.recompressor, session_, facilities.loop,
           std::move(settings.apiBaseUrl)),
      telemetry_(api_, session_, std::move(reportContext), newAppSessionId(facilities.loop.now()),
                 facilities.console) {}

}  // namespace gbx::ui
