#pragma once
// Whether a failed upload is worth trying again by itself: the service could not
// be reached, was cut off, or was busy (transient), or it refused the file, or
// the file itself is the trouble (final).
#include <chrono>
#include <exception>
#include <optional>

namespace gbx::ui {

struct FailureKind {
  bool transient = false;
  // The wait the service asked for (Retry-After), when it asked.
  std::optional<std::chrono::seconds> retryAfter;
};

// signedIn: the program still holds a session, so a missing access token means
// its refresh failed on the way, not that the user signed out.
[[nodiscard]] FailureKind classifyFailure(const std::exception_ptr& error, bool signedIn);

// The HTTP statuses worth waiting out: 408, 425, 429 and 500 to 599.
[[nodiscard]] bool transientStatus(long status);

}  // namespace gbx::ui
