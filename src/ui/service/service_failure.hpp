#pragma once
// Why a request to the Glimmerbox API did not succeed, kept with its text so
// that callers can tell a service that could not be reached or was busy from
// one that refused the request.
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/http/http.hpp"

namespace gbx::ui {

class ServiceFailure : public std::runtime_error {
 public:
  // status 0: no answer came (the request could not be made or was cut).
  ServiceFailure(const std::string& text, long status,
                 std::optional<std::chrono::seconds> retryAfter = std::nullopt)
      : std::runtime_error(text), status_(status), retryAfter_(retryAfter) {}

  [[nodiscard]] long status() const noexcept { return status_; }
  [[nodiscard]] bool answered() const noexcept { return status_ != 0; }
  // The answer's Retry-After, when it gave one in seconds or as an HTTP date.
  [[nodiscard]] std::optional<std::chrono::seconds> retryAfter() const noexcept { return retryAfter_; }

 private:
  long status_;
  std::optional<std::chrono::seconds> retryAfter_;
};

// No access token could be had although a session was stored: the session is
// gone, or refreshing its token failed on the way.
class NoAccessToken : public std::runtime_error {
 public:
  NoAccessToken() : std::runtime_error("Not authenticated") {}
};

// The answer's Retry-After header as a wait from nowMs (ms since the Unix epoch):
// delta seconds or an HTTP date; nullopt when absent or unreadable. A date in the
// past is a wait of 0.
[[nodiscard]] std::optional<std::chrono::seconds> retryAfterOf(const platform::HttpResponse& answer,
                                                               std::int64_t nowMs);

}  // namespace gbx::ui
