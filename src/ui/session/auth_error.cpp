#include "ui/session/auth_error.hpp"

namespace gbx::ui {

AuthError sessionMissingError() {
  return AuthError("AuthSessionMissingError", "Auth session missing!", 400);
}

AuthError networkError(const std::string& transportText) {
  return AuthError("AuthRetryableFetchError", transportText, 0);
}

std::string errorMessageOf(const platform::HttpResponse& answer) {
  const Json body = Json::parse(answer.body, nullptr, false);
  if (body.is_discarded()) {
    if (!answer.body.empty()) {
      return answer.body;
    }
    return answer.statusText.empty() ? "HTTP " + std::to_string(answer.status) : answer.statusText;
  }
  if (body.is_object()) {
    for (const char* field : {"msg", "message", "error_description", "error"}) {
      const auto it = body.find(field);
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
  if (status == 502 || status == 503 || status == 504) {
    return AuthError("AuthRetryableFetchError", errorMessageOf(answer), status);
  }
  std::string code;
  const Json body = Json::parse(answer.body, nullptr, false);
  if (body.is_object()) {
    for (const char* field : {"error_code", "code"}) {
      if (const auto it = body.find(field); it != body.end() && it->is_string()) {
        code = it->get<std::string>();
        break;
      }
    }
  }
  if (code == "session_not_found") {
    return sessionMissingError();
  }
  return AuthError("AuthApiError", errorMessageOf(answer), status, code);
}

}  // namespace gbx::ui
