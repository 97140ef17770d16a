#pragma once
// The page that stands in for the browser sign-in at /auth/v1/authorize: the
// checks on what the program's authorize URL carries, the form (continue as the
// demo account, or as any email typed in) and the page that refuses a request.
#include <expected>
#include <map>
#include <string>
#include <string_view>

namespace gbx::devservice {

struct SignInRequest {
  std::string redirectTo;
  std::string codeChallenge;
  std::string codeChallengeMethod;  // "s256" or "plain", lower-cased
};

// The request when provider is "google", redirect_to is allowed and a PKCE
// challenge is there; else the reason it is refused.
[[nodiscard]] std::expected<SignInRequest, std::string> checkSignInRequest(
    const std::map<std::string, std::string>& params);

// An address with one "@", something on both sides, no spaces, 254 bytes at most.
[[nodiscard]] bool isPlausibleEmail(std::string_view email);

[[nodiscard]] std::string authorizePage(const SignInRequest& request, const std::string& demoEmail,
                                        const std::string& complaint = "");
[[nodiscard]] std::string refusalPage(const std::string& reason);

}  // namespace gbx::devservice
