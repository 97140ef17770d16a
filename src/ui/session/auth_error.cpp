/*
 * Sorts failures of the auth service into AuthError values whose name, status and rejected flag
 * let callers choose between trying again, dropping the session and giving up. The status is
 * judged first, then the body's code and message fields refine the result.
 */
#include "ui/session/auth_error.hpp"

#include <algorithm>
#include <initializer_list>
#include <string_view>

namespace gbx::ui {

// Made without any request; the 400 is set here and did not come from an answer.
AuthError sessionMissingError() {
  return AuthError("AuthSessionMissingError", "Auth session missing!", 400);
}

AuthError networkError(const std::string& transportText) {
  return AuthError("AuthRetryableFetchError", transportText, 0);
}

AuthError unreadableAnswerError(long status) {
  return AuthError("AuthRetryableFetchError", "the auth service's answer could not be read", status);
}

std::string errorMessageOf(const platform::HttpResponse& answer) {
  const Json body = Json::parse(answer.body, nullptr, false);
  if (body.is_discarded()) {
    if (!answer.body.empty()) {
      return answer.body;
    }
    // An empty body leaves only the status line to quote; without a reason text, status 500 reads
    // "HTTP 500".
    return answer.statusText.empty() ? "HTTP " + std::to_string(answer.status) : answer.statusText;
  }
  if (body.is_object()) {
    for (const char* field : {"msg", "message", "error_description", "error"}) {
      const auto it = body.find(field);
      // Null and empty fields are passed over: {"msg": "", "error": "denied"} gives "denied".
      if (it == body.end() || it->is_null() || (it->is_string() && it->get<std::string>().empty())) {
        continue;
      }
      return it->is_string() ? it->get<std::string>() : it->dump();
    }
  }
  return body.dump();
}

AuthError errorFromAnswer(const platform::HttpResponse& answer) {
  const long status = answer.status;
  // These statuses are settled before the body is looked at, so even a JSON error body cannot turn
  // them into a rejection.
  if (status == 502 || status == 503 || status == 504) {
    return AuthError("AuthRetryableFetchError", errorMessageOf(answer), status);
  }
  std::string code;
  bool errorBody = false;
  const Json body = Json::parse(answer.body, nullptr, false);
  if (body.is_object()) {
    for (const char* field : {"error_code", "code"}) {
      // A code that is not a string, such as 403, leaves code empty but still counts as an error
      // body below.
      if (const auto it = body.find(field); it != body.end() && it->is_string()) {
        code = it->get<std::string>();
        break;
      }
    }
    errorBody = std::ranges::any_of(std::initializer_list<const char*>{"error_code", "code", "msg", "message",
                                                                       "error_description", "error"},
                                    [&](const char* field) { return body.contains(field); });
  }
  // Both parts are needed: 403 with {"msg": "no"} is a rejection, 403 with {} is not.
  const bool rejected = status >= 400 && status <= 499 && errorBody;
  // This name makes sessionMissing() true, on which fetchUser ends the stored session.
  if (rejected && code == "session_not_found") {
    return AuthError("AuthSessionMissingError", "Auth session missing!", status, code, true);
  }
  return AuthError("AuthApiError", errorMessageOf(answer), status, code, rejected);
}

AuthError withoutSecrets(const AuthError& error, const std::vector<std::string>& secrets) {
  static constexpr std::string_view kHidden = "[hidden]";
  std::string message = error.what();
  for (const std::string& secret : secrets) {
    // An empty string is found at every position, so the loop below would never end.
    if (secret.empty()) {
      continue;
    }
    // The search goes on behind the inserted text; otherwise a secret such as "hid" would be found
    // inside "[hidden]" again and again.
    for (auto at = message.find(secret); at != std::string::npos;
         at = message.find(secret, at + kHidden.size())) {
      message.replace(at, secret.size(), kHidden);
    }
  }
  return AuthError(error.name(), message, error.status(), error.code(), error.rejectedByService());
}

}  // namespace gbx::ui
