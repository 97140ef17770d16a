// The asynchronous store: calls run off the loop, in the order they were made.
#include "platform/credentials/threaded_credential_store.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/credentials/file_backend.hpp"
#include "support/temp_dir.hpp"
#include "unit/session/run_task.hpp"

namespace gbx::platform {
namespace {

core::Task<void> setThenRemove(CredentialStore& store, std::string key, int& finished) {
  (void)co_await store.set(key, "first");
  (void)co_await store.remove(key);
  ++finished;
}

TEST(ThreadedCredentialStore, CallsFromManyTasksKeepTheirOrder) {
  core::VirtualLoop loop;
  test::TempDir dir;
  ThreadedCredentialStore store(std::make_unique<FileBackend>(dir / "auth-session.json"), loop);
  // Started one after another without waiting: each task's set must land before
  // its own remove, and the last write made wins.
  int finished = 0;
  for (int i = 0; i < 20; ++i) {
    core::spawn(setThenRemove(store, "k" + std::to_string(i), finished));
  }
  core::spawn([](CredentialStore& s, int& f) -> core::Task<void> {
    (void)co_await s.set("kept", "one");
    (void)co_await s.set("kept", "two");
    ++f;
  }(store, finished));
  ASSERT_TRUE(loop.runUntil([&] { return finished == 21; }));
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(test::runTask(loop, store.get("k" + std::to_string(i))).value(), std::nullopt);
  }
  EXPECT_EQ(test::runTask(loop, store.get("kept")).value(), "two");
}

TEST(ThreadedCredentialStore, BackendErrorsArriveAsTheirText) {
  core::VirtualLoop loop;
  test::TempDir dir;
  std::ofstream(dir / "blocked") << "x";
  ThreadedCredentialStore store(std::make_unique<FileBackend>(dir / "blocked" / "auth-session.json"), loop);
  auto stored = test::runTask(loop, store.set("k", "v"));
  ASSERT_FALSE(stored);
  EXPECT_NE(stored.error().find("could not create"), std::string::npos) << stored.error();
}

}  // namespace
}  // namespace gbx::platform
