#pragma once
// One refresh grant as the session spends it: tried again after a network
// failure, a 502/503/504 or an unreadable answer, with a doubling delay, while
// the next attempt still starts within 30 s of the first. It takes the in-flight
// refresh's key, so only a refresh started under the session's lock can spend
// a refresh token.
#include <expected>
#include <string>

#include "core/event_loop.hpp"
#include "core/task.hpp"
#include "ui/session/auth_api.hpp"
#include "ui/session/auth_error.hpp"
#include "ui/session/refresh_in_flight.hpp"
#include "ui/session/session_record.hpp"

namespace gbx::ui {

core::Task<std::expected<SessionRecord, AuthError>> refreshGrantWithRetries(RefreshInFlight::Key key,
                                                                            core::EventLoop& loop,
                                                                            AuthApi& api,
                                                                            std::string refreshToken);

}  // namespace gbx::ui
