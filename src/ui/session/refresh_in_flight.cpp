/*
 * Lets callers with the same refresh token await one shared task; a different token, or a task
 * that has finished, makes the next caller start another.
 */
#include "ui/session/refresh_in_flight.hpp"

namespace gbx::ui {

core::Task<RefreshOutcome> RefreshInFlight::join(const SessionLock& /*lock*/, std::string refreshToken) {
  if (!refreshing_.valid() || refreshing_.done() || token_ != refreshToken) {
    token_ = refreshToken;
    refreshing_ = core::SharedTask<RefreshOutcome>(loop_, start_(Key{}, std::move(refreshToken)));
  }
  // The local copy keeps this caller on the task it joined even if a later join replaces
  // refreshing_ while it waits.
  const auto shared = refreshing_;
  co_return co_await shared;
}

}  // namespace gbx::ui
