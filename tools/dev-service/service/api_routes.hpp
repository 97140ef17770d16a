#pragma once
// The Glimmerbox API's routes: POST /api/screenshots, GET
// /api/subscription/status and POST /api/logs for a verified bearer token, the
// gallery at "/", the received images at /uploads/<id>, and /health.
namespace httplib {
class Server;
}

namespace gbx::devservice {

struct ServiceContext;

void addApiRoutes(httplib::Server& server, ServiceContext& context);

}  // namespace gbx::devservice
