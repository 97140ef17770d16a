/*
 * Checks what closing the window does: should_hide_on_close reads a shared flag behind a lock, and
 * decide_close turns that wish and the presence of a tray host into an action. Hiding is the
 * answer both at the start and once the lock is broken.
 */
#include "host/shell/close_policy.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "host/state/shared_state.hpp"

namespace gbx::host {
namespace {

TEST(ClosePolicy, FollowsTheFlagWhichStartsTrue) {
  SharedState state;
  EXPECT_TRUE(should_hide_on_close(*state.hide_to_tray_on_close));
  ASSERT_TRUE(state.hide_to_tray_on_close->with([](bool& v) { v = false; }).has_value());
  EXPECT_FALSE(should_hide_on_close(*state.hide_to_tray_on_close));
}

TEST(ClosePolicy, BrokenLockHidesEvenWhenTheLastValueWasFalse) {
  SharedState state;
  ASSERT_TRUE(state.hide_to_tray_on_close->with([](bool& v) { v = false; }).has_value());
  // The exception passes through to the caller and leaves the lock marked as broken, so the false
  // stored before it no longer counts.
  EXPECT_THROW(
      (void)state.hide_to_tray_on_close->with([](bool&) -> bool { throw std::runtime_error("boom"); }),
      std::runtime_error);
  EXPECT_TRUE(should_hide_on_close(*state.hide_to_tray_on_close));
  EXPECT_TRUE(should_hide_on_close(*state.hide_to_tray_on_close));  // the mark is never cleared
}

TEST(ClosePolicy, HidesOnlyWhereATrayHostCanBringTheWindowBack) {
  struct Case {
    bool hideOnClose;
    bool trayHostPresent;
    CloseAction expected;
  };
  // The tray host matters only when hiding is wanted: without one, the window is minimised
  // instead.
  const Case cases[] = {
      {true, true, CloseAction::HideToTray},
      {true, false, CloseAction::Minimise},
      {false, true, CloseAction::Close},
      {false, false, CloseAction::Close},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decide_close(c.hideOnClose, c.trayHostPresent), c.expected)
        << "hide=" << c.hideOnClose << " host=" << c.trayHostPresent;
  }
}

}  // namespace
}  // namespace gbx::host
