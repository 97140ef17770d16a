#pragma once
// The auth service's routes: the REST API under /auth/v1 (token grants, user,
// logout) answered by the account book, the stand-in browser sign-in at
// /auth/v1/authorize, and /auth/v1/health.
namespace httplib {
class Server;
}

namespace gbx::devservice {

struct ServiceContext;

void addAuthRoutes(httplib::Server& server, ServiceContext& context);

}  // namespace gbx::devservice
