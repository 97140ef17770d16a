/*
 * Spends a refresh token and gives back a complete session or the last attempt's error. Saving the
 * session, or ending it after a refusal, is left to the caller.
 */
#include "ui/session/refresh_grant.hpp"

#include <chrono>
#include <optional>

#include "core/sleep.hpp"

namespace gbx::ui {
namespace {

constexpr std::int64_t kRetryWindowMs = 30'000;
constexpr std::int64_t kFirstRetryDelayMs = 200;

// Retries count from 1 (200, 400, 800 ms); 0 would shift by a negative amount, which is undefined.
std::int64_t retryDelayMs(int retry) {
  return kFirstRetryDelayMs << (retry - 1);
}

}  // namespace

core::Task<std::expected<SessionRecord, AuthError>> refreshGrantWithRetries(RefreshInFlight::Key /*key*/,
                                                                            core::EventLoop& loop,
                                                                            AuthApi& api,
                                                                            std::string refreshToken) {
  const std::int64_t startedAt = loop.now();
  for (int attempt = 0;; ++attempt) {
    if (attempt > 0) {
      co_await core::sleep(loop, std::chrono::milliseconds(retryDelayMs(attempt)));
    }
    auto result = co_await api.refreshGrant(refreshToken);
    std::optional<AuthError> error;
    if (result) {
      if (auto session = sessionFromGrant(*result, loop.now())) {
        co_return std::move(*session);
      }
      // A 2xx without a complete session was garbled on the way, like an unreadable one.
      error = AuthError("AuthRetryableFetchError", "the auth service's answer carried no session");
    } else {
      error = std::move(result.error());
    }
    // Time spent inside attempts counts too. If each fails at once, they start at 0, 200, 600 and
    // so on to 25400 ms; the next delay, 25600, would pass the window, so the eighth attempt is
    // the last.
    const bool again =
        error->retryable() && loop.now() + retryDelayMs(attempt + 1) - startedAt < kRetryWindowMs;
    if (!again) {
      co_return std::unexpected(std::move(*error));
    }
  }
}

}  // namespace gbx::ui
