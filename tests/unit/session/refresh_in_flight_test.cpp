#include "ui/session/refresh_in_flight.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <string>
#include <type_traits>
#include <vector>

#include "core/sleep.hpp"
#include "core/spawn.hpp"
#include "core/virtual_loop.hpp"
#include "ui/session/session_lock.hpp"

namespace gbx::ui {
namespace {

// The lock is proof of holding it: nobody but SessionGate makes one, and it cannot be copied.
static_assert(!std::is_default_constructible_v<SessionLock>);
static_assert(!std::is_copy_constructible_v<SessionLock>);
static_assert(!std::is_constructible_v<SessionLock, core::AsyncMutex::Guard>);
// Only join starts a refresh: nobody else can make the key the refresh takes.
static_assert(!std::is_default_constructible_v<RefreshInFlight::Key>);

// Two callers join a refresh under the lock, the second some time after the
// first; each refresh takes 100 ms and answers with the token it was given.
struct JoinCase {
  const char* name;
  const char* secondToken;
  int secondAfterMs;
  std::vector<std::string> started;  // the tokens each started refresh was given
};

TEST(RefreshInFlight, SharesARefreshOnlyWhileInFlightAndForTheSameToken) {
  const std::array<JoinCase, 3> cases{{
      {"the same token, while in flight: shared", "token-a", 50, {"token-a"}},
      {"another token, while in flight: its own", "token-b", 50, {"token-a", "token-b"}},
      {"the same token, after it finished: a new one", "token-a", 150, {"token-a", "token-a"}},
  }};
  for (const JoinCase& c : cases) {
    SCOPED_TRACE(c.name);
    core::VirtualLoop loop;
    SessionGate gate(loop);
    std::vector<std::string> started;
    RefreshInFlight refreshing(
        loop, [&](RefreshInFlight::Key /*key*/, std::string token) -> core::Task<RefreshOutcome> {
          started.push_back(token);
          co_await core::sleep(loop, std::chrono::milliseconds(100));
          co_return RefreshOutcome{std::nullopt, AuthError("Refreshed", token)};
        });
    auto join = [&refreshing](const SessionLock& lock, std::string token, std::string& answeredFor) {
      core::spawn(
          [](RefreshInFlight& r, const SessionLock& l, std::string t, std::string& out) -> core::Task<void> {
            const RefreshOutcome outcome = co_await r.join(l, std::move(t));
            out = outcome.error ? outcome.error->what() : "";
          }(refreshing, lock, std::move(token), answeredFor));
    };
    const auto lock = gate.tryLock();
    ASSERT_TRUE(lock);
    std::string first;
    std::string second;
    join(*lock, "token-a", first);
    loop.advance(std::chrono::milliseconds(c.secondAfterMs));
    join(*lock, c.secondToken, second);
    loop.advance(std::chrono::milliseconds(200));
    EXPECT_EQ(started, c.started);
    EXPECT_EQ(first, "token-a");
    EXPECT_EQ(second, c.secondToken);
  }
}

TEST(SessionGate, TryLockFailsWhileTheLockIsHeld) {
  core::VirtualLoop loop;
  SessionGate gate(loop);
  auto held = gate.tryLock();
  ASSERT_TRUE(held);
  EXPECT_FALSE(gate.tryLock());
  held.reset();
  EXPECT_TRUE(gate.tryLock());
}

}  // namespace
}  // namespace gbx::ui
