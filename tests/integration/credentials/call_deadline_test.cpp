#include "platform/credentials/call_deadline.hpp"

#include <gtest/gtest.h>

namespace gbx::platform {
namespace {

// A call that blocks until it is cancelled, as a keyring waiting on a prompt does.
bool blockUntilCancelled(GCancellable* cancellable) {
  GMainContext* context = g_main_context_new();
  const gulong handler = g_cancellable_connect(cancellable, G_CALLBACK(+[](GCancellable*, gpointer data) {
                                                 g_main_context_wakeup(static_cast<GMainContext*>(data));
                                               }),
                                               context, nullptr);
  while (!g_cancellable_is_cancelled(cancellable)) {
    g_main_context_iteration(context, TRUE);
  }
  g_cancellable_disconnect(cancellable, handler);
  g_main_context_unref(context);
  return true;
}

TEST(CallDeadline, ACallThatHangsIsCancelledAndSaysSo) {
  const CallDeadline deadline(std::chrono::milliseconds(50));
  EXPECT_TRUE(blockUntilCancelled(deadline.cancellable()));
  EXPECT_TRUE(deadline.expired());
}

TEST(CallDeadline, ACallThatReturnsInTimeIsLeftAlone) {
  GCancellable* seen = nullptr;
  {
    const CallDeadline deadline(std::chrono::hours(1));
    seen = G_CANCELLABLE(g_object_ref(deadline.cancellable()));
    EXPECT_FALSE(deadline.expired());
  }  // returns at once: the watchdog stops without waiting an hour
  EXPECT_FALSE(g_cancellable_is_cancelled(seen));
  g_object_unref(seen);
}

}  // namespace
}  // namespace gbx::platform
