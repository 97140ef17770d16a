/*
 * Connects an HTTP server to the account book for the REST calls and the browser sign-in. REST
 * requests are copied into an AuthCall, and the directory's answer is sent back as it stands.
 * Browser sign-in takes two requests: GET checks the parameters and shows a form, and POST checks
 * them again, finds or makes the account and redirects with a fresh code. That code is tied to the
 * request's code challenge.
 */
#include "dev-service/service/auth_routes.hpp"

#include <httplib.h>

#include "core/text.hpp"
#include "dev-service/service/authorize_page.hpp"
#include "dev-service/service/form_fields.hpp"
#include "dev-service/service/html.hpp"
#include "dev-service/service/redirect_target.hpp"
#include "dev-service/service/service_context.hpp"

namespace gbx::devservice {
namespace {

std::map<std::string, std::string> queryOf(const httplib::Request& req) {
  std::map<std::string, std::string> query;
  for (const auto& [name, value] : req.params) {
    query.emplace(name, value);  // the first value of a name counts
  }
  return query;
}

void answerRest(ServiceContext& context, const httplib::Request& req, httplib::Response& res) {
  standin::AuthCall call;
  call.method = req.method;
  call.path = req.path;
  call.query = queryOf(req);
  // A missing apikey header leaves the field as AuthCall sets it, so it can differ from an empty
  // one. A missing Authorization header becomes an empty string.
  if (req.has_header("apikey")) {
    call.apikey = req.get_header_value("apikey");
  }
  call.authorization = req.get_header_value("Authorization");
  call.body = req.body;
  const auto answer = context.accounts.with([&](standin::AuthDirectory& d) { return d.answer(call); });
  res.status = answer.status;
  // 204 means there is no content, so no body may be sent with it.
  if (answer.status != 204) {
    res.set_content(jsonText(answer.body), "application/json");
  }
}

// A user who signs in through the browser for the first time gets an account
// without a password, as one made by a provider sign-in has.
Json providerMetadata(const std::string& email) {
  const std::string name = email.substr(0, email.find('@'));
  return Json{{"email", email}, {"full_name", name}, {"name", name}, {"provider_id", email}};
}

void completeSignIn(ServiceContext& context, const httplib::Request& req, httplib::Response& res) {
  const auto fields = parseFormFields(req.body);
  // The hidden fields come back from the browser and may have changed since the form was shown, so
  // they go through the same checks as in the GET.
  const auto request = checkSignInRequest(fields);
  if (!request) {
    sendPage(res, 400, refusalPage(request.error()));
    return;
  }
  const auto account = fields.find("account");
  // Only the exact value "demo" picks the demo account; a missing or different value falls through
  // to the typed address.
  const bool demo = account != fields.end() && account->second == "demo";
  const auto typed = fields.find("email");
  const std::string typedText = core::utf8Lossy(typed == fields.end() ? "" : typed->second);
  const std::string email = demo ? context.demo.email : std::string(core::trimJs(typedText));
  if (!demo && !isPlausibleEmail(email)) {
    // The form is shown again with the same sign-in request, so the user can correct the address
    // without starting over.
    sendPage(res, 400,
             authorizePage(*request, context.demo.email, "That is not an email address: \"" + email + "\""));
    return;
  }
  // Finding, adding and minting share one with() call. The lock is held throughout, so two
  // sign-ins with a new address cannot both find it missing, and the new account and its code are
  // saved together.
  const std::string code = context.accounts.with([&](standin::AuthDirectory& d) {
    if (d.findUser(email) == nullptr) {
      d.addUser(email, std::nullopt, providerMetadata(standin::asciiLower(email)), "", "google");
    }
    return d.mintCode(email, request->codeChallenge, request->codeChallengeMethod);
  });
  const std::string target = withCode(request->redirectTo, code);
  context.log.line("auth: browser sign-in as " + email + ", sending the code to " + request->redirectTo);
  res.set_header("Location", target);
  // 303 makes the browser follow the Location with a GET instead of repeating the POST. The link
  // in the page serves when the redirect is not followed.
  sendPage(res, 303,
           htmlPage("Signed in", "<h1>Signed in</h1>\n<p><a href=\"" + escapeHtml(target) +
                                     "\">Continue to Glimmerbox</a></p>\n"));
}

}  // namespace

void addAuthRoutes(httplib::Server& server, ServiceContext& context) {
  server.Get("/auth/v1/health", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"name":"GoTrue","description":"glimmerbox-dev-service stand-in","version":"dev"})",
                    "application/json");
  });
  server.Get("/auth/v1/authorize", [&context](const httplib::Request& req, httplib::Response& res) {
    const auto request = checkSignInRequest(queryOf(req));
    if (!request) {
      sendPage(res, 400, refusalPage(request.error()));
      return;
    }
    sendPage(res, 200, authorizePage(*request, context.demo.email));
  });
  server.Post("/auth/v1/authorize", [&context](const httplib::Request& req, httplib::Response& res) {
    completeSignIn(context, req, res);
  });
  const auto rest = [&context](const httplib::Request& req, httplib::Response& res) {
    answerRest(context, req, res);
  };
  // The server tries handlers in the order they were added, so these patterns, which match every
  // path, must come last. Ahead of the others they would take the health and authorize requests.
  server.Get(".*", rest).Post(".*", rest).Put(".*", rest).Patch(".*", rest).Delete(".*", rest);
}

}  // namespace gbx::devservice
