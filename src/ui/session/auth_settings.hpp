#pragma once
// The auth service settings built into the program, and the storage key of the
// session derived from them.
#include <string>
#include <string_view>

namespace gbx::ui {

struct AuthSettings {
  std::string supabaseUrl;      // the auth service project; its REST API is under /auth/v1
  std::string supabaseAnonKey;  // public key sent with every request
  std::string oauthRedirect = "glimmerbox://auth/callback";
  std::string clientInfo = "glimmerbox-desktop/0.1.0";  // X-Client-Info
};

// "sb-" + the first label of the URL's host name + "-auth-token".
[[nodiscard]] std::string storageKeyFor(std::string_view supabaseUrl);

// The key of the PKCE verifier kept while a browser sign-in is under way.
[[nodiscard]] inline std::string codeVerifierKey(const std::string& storageKey) {
  return storageKey + "-code-verifier";
}

}  // namespace gbx::ui
