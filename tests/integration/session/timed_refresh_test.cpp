// Timed refresh in virtual time: ticks while the page is shown, none while it is
// hidden, and a reload when it is shown again; and the state handlers.
#include <gtest/gtest.h>

#include "integration/session/session_rig.hpp"

namespace gbx::ui {
namespace {

using std::chrono::seconds;

TEST(TimedRefresh, RefreshesAtThreeTicksLeftOnlyWhileThePageIsShown) {
  test::SessionRig rig;  // the in-memory store: a tick reaches its request at once
  rig.start();
  rig.seedSession(200);
  rig.notes.clear();
  const auto refreshes = [&] { return rig.timed.count("grant_type=refresh_token"); };

  rig.loop.advance(seconds(60));  // ticks at 30 s and 60 s: 5 and 4 ticks left
  EXPECT_EQ(refreshes(), 0);
  rig.loop.advance(seconds(30));  // 110 s left: 3 ticks
  EXPECT_EQ(refreshes(), 1);
  ASSERT_TRUE(rig.loop.runUntil([&] { return !rig.notes.empty(); }));
  EXPECT_EQ(rig.notes, (std::vector<bool>{true}));
  const std::string refreshed = rig.storedSession()->value("access_token", "");

  rig.service->setPageVisible(false);
  rig.loop.advance(seconds(3500));  // the new token runs down to 100 s: no tick looks at it
  EXPECT_EQ(refreshes(), 1);
  EXPECT_EQ(rig.notes.size(), 1U);

  rig.service->setPageVisible(
      true);  // reload: the stored session is announced again, and a tick runs at once
  EXPECT_EQ(refreshes(), 1);
  rig.loop.runUntilIdle();
  EXPECT_EQ(rig.notes, (std::vector<bool>{true, true}));
  EXPECT_EQ(refreshes(), 2);  // 100 s left: three ticks or fewer
  ASSERT_TRUE(rig.loop.runUntil([&] { return rig.notes.size() == 3; }));
  EXPECT_NE(rig.storedSession()->value("access_token", ""), refreshed);
}

TEST(TimedRefresh, AStoredExpiryOfAnySizeIsCompared) {
  // An expiry far in the future is never due; one far in the past is due at once.
  for (const auto& [expiresAt, refreshed] : {std::pair{1e300, 0}, std::pair{-1e300, 1}}) {
    test::SessionRig rig;
    rig.start();
    Json session = rig.seedSession(200);
    session["expires_at"] = expiresAt;
    (void)rig.run(rig.credentials().set(rig.storageKey(), session.dump()));
    rig.loop.advance(seconds(30));
    EXPECT_EQ(rig.timed.count("grant_type=refresh_token"), refreshed) << expiresAt;
  }
}

TEST(StateHandlers, EachHandlerOnceInOrderAndRemovable) {
  test::SessionRig rig;
  rig.start();
  std::vector<std::string> calls;
  auto first = std::make_shared<const std::function<void(bool)>>(
      [&](bool b) { calls.push_back(b ? "first:true" : "first:false"); });
  const auto removeFirst = rig.service->onAuthenticationStateChanged(first);
  (void)rig.service->onAuthenticationStateChanged(first);  // the same handler again: still once
  const auto removeSecond = rig.service->onAuthenticationStateChanged(
      [&](bool b) { calls.push_back(b ? "second:true" : "second:false"); });
  rig.run(rig.service->signInWithPassword("ada@example.com", "correct horse"));
  EXPECT_EQ(calls, (std::vector<std::string>{"first:true", "second:true"}));
  removeFirst();
  calls.clear();
  rig.run(rig.service->signOut());
  EXPECT_EQ(calls, (std::vector<std::string>{"second:false"}));
  removeSecond();
}

}  // namespace
}  // namespace gbx::ui
