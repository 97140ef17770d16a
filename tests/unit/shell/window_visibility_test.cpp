/*
 * Checks that shown_to_user turns a set of GDK state flags into one answer: withdrawn or iconified
 * means not seen, whatever other flags are set. No flags at all counts as seen.
 */
#include "host/shell/window_visibility.hpp"

#include <gtest/gtest.h>

namespace gbx::host {
namespace {

TEST(WindowVisibility, SeenOnlyWhenNeitherWithdrawnNorIconified) {
  struct Case {
    int state;
    bool seen;
  };
  const Case cases[] = {
      {0, true},
      {GDK_WINDOW_STATE_FOCUSED, true},
      {GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FOCUSED, true},
      {GDK_WINDOW_STATE_FULLSCREEN, true},
      {GDK_WINDOW_STATE_WITHDRAWN, false},
      {GDK_WINDOW_STATE_ICONIFIED, false},
      {GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_MAXIMIZED, false},
      {GDK_WINDOW_STATE_WITHDRAWN | GDK_WINDOW_STATE_ICONIFIED, false},
  };
  for (const auto& c : cases) {
    // Combining the flags with | gives an int, which C++ does not turn back into the enum by
    // itself.
    EXPECT_EQ(shown_to_user(static_cast<GdkWindowState>(c.state)), c.seen) << c.state;
  }
}

}  // namespace
}  // namespace gbx::host
