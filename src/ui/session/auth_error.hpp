#pragma once
// Errors of the auth service client. The name tells the kind ("AuthApiError",
// "AuthRetryableFetchError", "AuthSessionMissingError"...), the message is what
// the user may be shown, the status is the HTTP status (0 when no answer came).
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/named_error.hpp"
#include "platform/http/http.hpp"

namespace gbx::ui {

class AuthError : public core::NamedError {
 public:
  AuthError(std::string name, const std::string& message, long status = 0, std::string code = {},
            bool rejectedByService = false)
      : core::NamedError(std::move(name), message),
        status_(status),
        code_(std::move(code)),
        rejected_(rejectedByService) {}

  [[nodiscard]] long status() const noexcept { return status_; }
  [[nodiscard]] const std::string& code() const noexcept { return code_; }
  // A network failure or 502/503/504: worth trying again.
  [[nodiscard]] bool retryable() const { return name() == "AuthRetryableFetchError"; }
  [[nodiscard]] bool sessionMissing() const { return name() == "AuthSessionMissingError"; }
  [[nodiscard]] bool apiError() const { return name() == "AuthApiError"; }
  // The service itself refused the request: a 4xx answer carrying its error
  // body. Anything else (a proxy's page, a 5xx, a lost connection) says nothing
  // about whether the session is still good.
  [[nodiscard]] bool rejectedByService() const noexcept { return rejected_; }

 private:
  long status_;
  std::string code_;
  bool rejected_;
};

[[nodiscard]] AuthError sessionMissingError();
[[nodiscard]] AuthError networkError(const std::string& transportText);
// A 2xx answer the client cannot read (not JSON, or no session in a grant):
// something on the way garbled it, so it is worth trying again like a 502.
[[nodiscard]] AuthError unreadableAnswerError(long status);
// The error an unsuccessful answer stands for.
[[nodiscard]] AuthError errorFromAnswer(const platform::HttpResponse& answer);
// The answer's message: the first present of msg, message, error_description and
// error, else the JSON text (or the body as it came, when it is not JSON).
[[nodiscard]] std::string errorMessageOf(const platform::HttpResponse& answer);
// The same error with every occurrence of the given secrets (the tokens,
// password, code or verifier a request carried) blotted out of its message,
// for an answer that echoes what it was sent.
[[nodiscard]] AuthError withoutSecrets(const AuthError& error, const std::vector<std::string>& secrets);

}  // namespace gbx::ui
