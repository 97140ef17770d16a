// The lock that keeps a second copy of the program from running: held by one
// holder at a time, given back when its holder goes, and where it is kept.
#include "host/shell/instance_lock.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "support/temp_dir.hpp"

namespace gbx::host {
namespace {

TEST(InstanceLock, OneHolderAtATimeAndFreeAgainOnceItGoes) {
  test::TempDir dir;
  // Neither runtime nor app exists yet, so acquire has to create the folders as well as the file.
  const auto path = dir.path() / "runtime" / "app" / "instance.lock";
  std::optional<InstanceLock> first;
  {
    auto taken = InstanceLock::acquire(path);
    ASSERT_TRUE(taken.has_value()) << taken.error().reason;
    // The lock moves to a holder that outlives this block. The emptied taken is destroyed at the
    // closing brace, and that must not give the lock back.
    first.emplace(std::move(*taken));
  }
  // The refusal comes although the same process is asking. A lock owned by the process as a whole,
  // such as a POSIX fcntl record lock, would let it through.
  auto second = InstanceLock::acquire(path);
  ASSERT_FALSE(second.has_value());
  EXPECT_TRUE(second.error().heldElsewhere);
  EXPECT_EQ(second.error().reason, path.string() + " is locked by another process");

  first.reset();
  EXPECT_TRUE(InstanceLock::acquire(path).has_value());
}

TEST(InstanceLock, AFileThatCannotBeUsedIsRefusedWithoutClaimingAnotherCopy) {
  test::TempDir dir;
  // A plain file stands where a folder is needed, so creating the folder fails. That says nothing
  // about another copy, so heldElsewhere must stay false.
  std::ofstream(dir.path() / "not-a-folder") << "x";
  auto refused = InstanceLock::acquire(dir.path() / "not-a-folder" / "instance.lock");
  ASSERT_FALSE(refused.has_value());
  EXPECT_FALSE(refused.error().heldElsewhere);
  // rfind from position 0 tests for a prefix; the text after the colon is left open.
  EXPECT_EQ(refused.error().reason.rfind("cannot create " + (dir.path() / "not-a-folder").string() + ": ", 0),
            0U)
      << refused.error().reason;
}

TEST(InstanceLocks, EveryUsableFileIsLockedAndAnyHeldOneMeansAnotherCopy) {
  test::TempDir dir;
  std::ofstream(dir.path() / "file") << "x";
  const std::vector<std::filesystem::path> paths{dir.path() / "file" / "instance.lock",
                                                 dir.path() / "runtime" / "instance.lock",
                                                 dir.path() / "data" / "instance.lock"};
  // The first path cannot be used because its parent is a plain file. It is noted as a refusal and
  // the other two are still locked: two held, one refused.
  InstanceLocks running = acquire_instance_locks(paths);
  EXPECT_FALSE(running.heldElsewhere);
  ASSERT_EQ(running.held.size(), 2U);
  EXPECT_EQ(running.refusals.size(), 1U);

  // A later copy that only knows the data folder still finds the running one.
  const std::vector<std::filesystem::path> dataOnly{dir.path() / "data" / "instance.lock"};
  // running is still alive here and holds the lock this call meets.
  EXPECT_TRUE(acquire_instance_locks(dataOnly).heldElsewhere);
}

// With both folders, the runtime one comes first; without it, the data folder's file is the only
// one.
TEST(InstanceLocks, KeptInTheRuntimeFolderWhenThereIsOneAndInTheDataFolderAlways) {
  EXPECT_EQ(instance_lock_paths("/run/user/1000/app", "/home/ada/.local/share/app"),
            (std::vector<std::filesystem::path>{"/run/user/1000/app/instance.lock",
                                                "/home/ada/.local/share/app/instance.lock"}));
  EXPECT_EQ(instance_lock_paths("", "/home/ada/.local/share/app"),
            (std::vector<std::filesystem::path>{"/home/ada/.local/share/app/instance.lock"}));
}

}  // namespace
}  // namespace gbx::host
