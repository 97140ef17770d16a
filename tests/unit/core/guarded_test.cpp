/*
 * Values in a SharedState are reached through with(), which runs a callback on the value and
 * returns either its answer or an error text. An exception thrown inside the callback still
 * reaches the caller, but it marks that one value as broken, and later calls to with() on it give
 * the error instead of running.
 */
#include "core/guarded.hpp"

#include <gtest/gtest.h>

#include "host/state/shared_state.hpp"

namespace gbx::core {
namespace {

TEST(Guarded, ExceptionWhileHeldBreaksOnlyThatMember) {
  host::SharedState state;
  EXPECT_THROW((void)state.hide_to_tray_on_close->with([](bool&) -> bool { throw std::runtime_error("x"); }),
               std::runtime_error);
  // This callback would succeed by itself; it is refused because of the earlier throw.
  auto read = state.hide_to_tray_on_close->with([](bool& v) { return v; });
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error(), "hide_to_tray_on_close lock poisoned");
  EXPECT_TRUE(state.hide_to_tray_on_close->broken());

  // The other members keep working.
  EXPECT_EQ(state.oauth_listener_started->with([](bool& v) { return v; }), false);
  EXPECT_TRUE(state.watcher->with([](host::WatcherState& w) { w.running = true; }).has_value());
}

TEST(Guarded, PoisonedTextsNameTheValue) {
  host::SharedState state;
  EXPECT_EQ(state.watcher->poisonedMessage(), "watcher lock poisoned");
  EXPECT_EQ(state.oauth_listener_started->poisonedMessage(), "oauth listener lock poisoned");
  EXPECT_EQ(state.hide_to_tray_on_close->poisonedMessage(), "hide_to_tray_on_close lock poisoned");
}

TEST(Guarded, CopiesOfTheHandleShareOneValue) {
  host::SharedState state;
  // Copying the handle copies no bool, so the write through the copy is read back through the
  // original.
  auto copy = state.hide_to_tray_on_close;
  ASSERT_TRUE(copy->with([](bool& v) { v = false; }).has_value());
  EXPECT_EQ(state.hide_to_tray_on_close->with([](bool& v) { return v; }), false);
}

}  // namespace
}  // namespace gbx::core
