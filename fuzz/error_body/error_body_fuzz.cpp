// The readers of unsuccessful answers: the auth service's error bodies (its
// message, code and whether it refused the request itself), the blotting out of
// the secrets a request carried from what such an answer echoes, and the API
// client's quoting of an error body. Input: the status in the first two bytes,
// a secret up to the first line feed, then the body.
#include "core/text.hpp"
#include "harness/fuzz_input.hpp"
#include "ui/service/read_error_body.hpp"
#include "ui/session/auth_error.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace gbx;
  if (size < 2) {
    return 0;
  }
  platform::HttpResponse answer;
  answer.status = (static_cast<long>(data[0]) << 8 | data[1]) % 1000;
  const std::string_view rest = fuzz::asText(data + 2, size - 2);
  const std::size_t newline = rest.find('\n');
  const std::string secret(newline == std::string_view::npos ? std::string_view() : rest.substr(0, newline));
  answer.body = std::string(newline == std::string_view::npos ? rest : rest.substr(newline + 1));
  answer.statusText = "Status";

  const ui::AuthError error = ui::errorFromAnswer(answer);
  fuzz::check(error.status() == answer.status, "an error lost the answer's status");
  if (error.rejectedByService()) {
    fuzz::check(answer.status >= 400 && answer.status <= 499,
                "a non-4xx answer counts as the service's refusal");
  }
  if (error.sessionMissing()) {
    fuzz::check(error.code() == "session_not_found",
                "a session counts as missing without the service saying so");
  }
  (void)ui::errorMessageOf(answer);

  const ui::AuthError hidden = ui::withoutSecrets(error, {secret, "", answer.body.substr(0, 3)});
  // A secret made of the marker's own characters can reappear around it; any other cannot.
  if (!secret.empty() && secret.find_first_of("[]") == std::string::npos &&
      std::string_view("[hidden]").find(secret) == std::string_view::npos) {
    fuzz::check(std::string_view(hidden.what()).find(secret) == std::string_view::npos,
                "a secret survived in an error's message");
  }
  fuzz::check(
      hidden.name() == error.name() && hidden.status() == error.status() && hidden.code() == error.code(),
      "blotting out secrets changed the error's kind");

  const std::string quoted = ui::readErrorBody(answer);
  fuzz::check(core::isValidUtf8(quoted), "a quoted error body is not UTF-8");
  return 0;
}
