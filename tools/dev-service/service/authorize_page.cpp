/*
 * Checks the parameters of a browser sign-in and builds the HTML pages for it. checkSignInRequest
 * turns raw parameters into a SignInRequest or a sentence saying what is wrong, which refusalPage
 * can show. authorizePage writes an accepted request into hidden fields, and the form's POST
 * brings them back for the same check. Text that comes from the request or the account is escaped
 * before it enters the markup.
 */
#include "dev-service/service/authorize_page.hpp"

#include <algorithm>

#include "dev-service/service/html.hpp"
#include "dev-service/service/redirect_target.hpp"
#include "dev-service/stand_in/auth_directory.hpp"

namespace gbx::devservice {
namespace {

// A missing parameter reads as an empty one, so the checks below treat the two alike.
std::string valueOf(const std::map<std::string, std::string>& params, const std::string& name) {
  const auto it = params.find(name);
  return it == params.end() ? std::string() : it->second;
}

// RFC 7636: 43 to 128 characters of A-Z a-z 0-9 - . _ ~
bool isCodeChallenge(std::string_view text) {
  // The lower bound fits S256: a SHA-256 digest of 32 bytes is 43 characters in unpadded
  // base64url.
  return text.size() >= 43 && text.size() <= 128 && std::ranges::all_of(text, [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                  c == '.' || c == '_' || c == '~';
         });
}

// The names must match those checkSignInRequest reads, or the POST would be refused. The provider
// can be a constant because no other value passes that check.
std::string hiddenFields(const SignInRequest& request) {
  return "<input type=\"hidden\" name=\"provider\" value=\"google\">\n"
         "<input type=\"hidden\" name=\"redirect_to\" value=\"" +
         escapeHtml(request.redirectTo) +
         "\">\n"
         "<input type=\"hidden\" name=\"code_challenge\" value=\"" +
         escapeHtml(request.codeChallenge) +
         "\">\n"
         "<input type=\"hidden\" name=\"code_challenge_method\" value=\"" +
         escapeHtml(request.codeChallengeMethod) + "\">\n";
}

}  // namespace

// The checks run in order and the first that fails gives the reason, so a request with several
// faults reports one at a time.
std::expected<SignInRequest, std::string> checkSignInRequest(
    const std::map<std::string, std::string>& params) {
  const std::string provider = valueOf(params, "provider");
  if (provider != "google") {
    return std::unexpected(R"(Unsupported provider: the dev service signs in with "google" only, not ")" +
                           provider + "\".");
  }
  // Lower-casing here lets the usual spelling "S256" pass the comparison with "s256" below. Code
  // that receives the request sees the lower-case form.
  SignInRequest request{valueOf(params, "redirect_to"), valueOf(params, "code_challenge"),
                        standin::asciiLower(valueOf(params, "code_challenge_method"))};
  if (!isAllowedRedirect(request.redirectTo)) {
    return std::unexpected(
        "redirect_to must be the program's loopback address (http://127.0.0.1:<port>/..., "
        "http://localhost/...) or a glimmerbox: link.");
  }
  if (!isCodeChallenge(request.codeChallenge)) {
    return std::unexpected(std::string(
        "code_challenge is missing or malformed: the dev service completes browser sign-in with PKCE only."));
  }
  // RFC 7636 makes plain the default when the method is left out. Filling it in before the check
  // means an accepted request carries a method.
  if (request.codeChallengeMethod.empty()) {
    request.codeChallengeMethod = "plain";
  }
  if (request.codeChallengeMethod != "s256" && request.codeChallengeMethod != "plain") {
    return std::unexpected(std::string("code_challenge_method must be s256 or plain."));
  }
  return request;
}

// A rough filter, not a full address check: one @ with text on both sides, at most 254 bytes, and
// no spaces or ASCII control characters. "a@b" passes, while "@b", "a@" and "a@b@c" do not.
bool isPlausibleEmail(std::string_view email) {
  const auto at = email.find('@');
  return email.size() <= 254 && at != std::string_view::npos && at > 0 && at + 1 < email.size() &&
         email.find('@', at + 1) == std::string_view::npos && std::ranges::none_of(email, [](char c) {
           // Where char is signed, the bytes of a non-ASCII letter would be negative and so fall
           // under the 0x20 bound; as unsigned values they pass.
           const auto byte = static_cast<unsigned char>(c);
           return byte <= 0x20 || byte == 0x7F;
         });
}

std::string authorizePage(const SignInRequest& request, const std::string& demoEmail,
                          const std::string& complaint) {
  std::string body =
      "<h1>Sign in with Google</h1>\n"
      "<p class=\"note\">Glimmerbox dev service: this page stands in for the browser sign-in. "
      "No Google account is involved.</p>\n";
  if (!complaint.empty()) {
    body += "<div class=\"card error\"><p>" + escapeHtml(complaint) + "</p></div>\n";
  }
  // Two separate forms, each with its own copy of the hidden fields, since a browser submits just
  // the form whose button was pressed. The account field tells completeSignIn which one it was.
  // The email field is required in the second form and so does not hold up the demo button.
  body += "<form class=\"card\" method=\"post\" action=\"/auth/v1/authorize\">\n" + hiddenFields(request) +
          "<input type=\"hidden\" name=\"account\" value=\"demo\">\n"
          "<button type=\"submit\">Continue as " +
          escapeHtml(demoEmail) +
          "</button>\n</form>\n"
          "<form class=\"card\" method=\"post\" action=\"/auth/v1/authorize\">\n" +
          hiddenFields(request) +
          "<input type=\"hidden\" name=\"account\" value=\"email\">\n"
          "<label for=\"email\">Or continue as another address</label><br>\n"
          "<input id=\"email\" name=\"email\" type=\"email\" autocomplete=\"email\" required> "
          "<button type=\"submit\">Continue</button>\n</form>\n"
          "<p class=\"note\">You will be sent back to <code>" +
          escapeHtml(request.redirectTo) + "</code></p>\n";
  return htmlPage("Sign in - Glimmerbox dev service", body);
}

std::string refusalPage(const std::string& reason) {
  // The reason can quote the provider name from the request, so it is escaped like other outside
  // text.
  return htmlPage(
      "Sign-in refused - Glimmerbox dev service",
      "<h1>Sign-in refused</h1>\n<div class=\"card error\"><p>" + escapeHtml(reason) + "</p></div>\n");
}

}  // namespace gbx::devservice
