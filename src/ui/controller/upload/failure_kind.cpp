#include "ui/controller/upload/failure_kind.hpp"

#include "ui/service/service_failure.hpp"
#include "ui/session/auth_error.hpp"

namespace gbx::ui {

bool transientStatus(long status) {
  return status == 408 || status == 425 || status == 429 || (status >= 500 && status <= 599);
}

FailureKind classifyFailure(const std::exception_ptr& error, bool signedIn) {
  if (!error) {
    return {};
  }
  try {
    std::rethrow_exception(error);
  } catch (const ServiceFailure& failure) {
    // No answer: the request could not be made (resolve, connect, TLS) or was
    // cut, timed out or stalled.
    if (!failure.answered() || transientStatus(failure.status())) {
      return {true, failure.retryAfter()};
    }
  } catch (const NoAccessToken&) {
    return {signedIn, std::nullopt};
  } catch (const AuthError& failure) {
    return {failure.retryable(), std::nullopt};
  } catch (...) {
    // Files that are gone or are not pictures, and everything else: final.
  }
  return {};
}

}  // namespace gbx::ui
