#pragma once
// A session rig for browser sign-in tests: the service started and quiet, the
// loopback redirect, and the stored verifier and the challenge of each start.
#include <optional>
#include <string>

#include "integration/session/session_rig.hpp"
#include "ui/session/code_verifier_record.hpp"

namespace gbx::test {

inline const std::string kLoopbackRedirect =
    "http://127.0.0.1:38965/auth/callback?platform=desktop&return_to=glimmerbox%3A%2F%2Fauth%2Fcallback";

struct BrowserSignIn : SessionRig {
  // The file-backed store by default (its work runs on a thread, as in the
  // program); the in-memory one where a timer's whole work must end within advance().
  explicit BrowserSignIn(bool threadedStore = true) : SessionRig(threadedStore) {
    start();
    notes.clear();
  }
  std::string verifierKey() const { return storageKey() + "-code-verifier"; }
  // Starts a sign-in and gives the challenge the opened URL carries.
  std::string begin(const std::string& redirect = kLoopbackRedirect) {
    run(service->beginOAuthSignInWithRedirect(redirect));
    const std::string& url = opener.opened.back();
    const auto at = url.find("code_challenge=") + 15;
    return url.substr(at, url.find('&', at) - at);
  }
  // The stored verifier text as it is kept, and the verifier it holds.
  std::optional<std::string> storedVerifierText() { return run(credentials().get(verifierKey())).value(); }
  std::optional<std::string> verifier() {
    const auto text = storedVerifierText();
    if (!text) {
      return std::nullopt;
    }
    const auto record = ui::codeVerifierFrom(*text);
    return record ? std::optional(record->verifier) : std::nullopt;
  }
  // The code the auth service would send the browser back with after Ada signs
  // in for this challenge.
  std::string genuineCode(const std::string& challenge) {
    return fake.mintCode("ada@example.com", challenge);
  }
  bool callback(const std::string& query) {
    return run(service->handleAuthCallback(kLoopbackRedirect + "&" + query));
  }
};

}  // namespace gbx::test
