// The session as the credential store gives it back (text any earlier build,
// another program or a damaged file may have left), the token grant's answer
// of the auth service, the user record in it, and the stored PKCE verifier.
#include "core/text.hpp"
#include "harness/fuzz_input.hpp"
#include "ui/session/code_verifier_record.hpp"
#include "ui/session/session_record.hpp"
#include "ui/session/user_info.hpp"

namespace {

constexpr std::int64_t kNowMs = 1'700'000'000'000;

void readSession(const gbx::ui::SessionRecord& session) {
  (void)session.accessToken();
  (void)session.refreshToken();
  (void)session.expiresAt();
  if (session.hasUser()) {
    const gbx::ui::UserInfo info = gbx::ui::userInfoFrom(session.user());
    gbx::fuzz::check(!info.name || !info.name->empty(), "a user's name was taken empty");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace gbx;
  const std::string text(fuzz::asText(data, size));

  if (const auto stored = ui::storedSessionFrom(text)) {
    readSession(*stored);
  }

  const Json answer = Json::parse(text, nullptr, false);
  if (!answer.is_discarded()) {
    (void)ui::userInfoFrom(answer);
    if (const auto granted = ui::sessionFromGrant(answer, kNowMs)) {
      fuzz::check(!granted->accessToken().empty() && !granted->refreshToken().empty() && granted->hasUser(),
                  "a grant without tokens or user was taken as a session");
      fuzz::check(granted->expiresAt().has_value(), "a session from a grant has no expiry");
      readSession(*granted);
      // What is stored reads back as the same session.
      const auto again = ui::storedSessionFrom(granted->json().dump());
      fuzz::check(again && again->json() == granted->json(), "a granted session does not read back");
    }
  }

  if (const auto verifier = ui::codeVerifierFrom(text)) {
    fuzz::check(ui::isCodeVerifier(verifier->verifier), "a stored verifier that is not one was taken");
    const auto again =
        ui::codeVerifierFrom(ui::codeVerifierText(verifier->verifier, verifier->createdAt.value_or(kNowMs)));
    fuzz::check(again && again->verifier == verifier->verifier, "a verifier does not read back");
  }
  return 0;
}
