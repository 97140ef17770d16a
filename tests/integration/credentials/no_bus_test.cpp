// The program's credential store on a desktop with no session bus at all: the
// secret goes to the private file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "platform/credentials/threaded_credential_store.hpp"
#include "support/temp_dir.hpp"
#include "unit/session/run_task.hpp"

namespace gbx::platform {
namespace {

// Points this process's session bus at a socket nobody listens on, before
// anything in it reaches for D-Bus.
class NoSessionBus : public ::testing::Environment {
 public:
  void SetUp() override {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir_ / "no-bus").string()).c_str(), 1);
    ::unsetenv("DISPLAY");
  }

 private:
  test::TempDir dir_;
};
[[maybe_unused]] const auto* const kNoSessionBus = ::testing::AddGlobalTestEnvironment(new NoSessionBus);

TEST(CredentialsWithoutSecretService, SessionIsKeptInAnOwnerOnlyFile) {
  core::VirtualLoop loop;
  test::TempDir dir;
  auto store = makeCredentialStore(loop, "app.glimmerbox.desktop.test", dir / "data");
  EXPECT_EQ(test::runTask(loop, store->get("sb-x-auth-token")).value(), std::nullopt);
  ASSERT_TRUE(test::runTask(loop, store->set("sb-x-auth-token", R"({"access_token":"SECRET"})")));
  EXPECT_EQ(test::runTask(loop, store->get("sb-x-auth-token")).value(), R"({"access_token":"SECRET"})");
  struct stat st {};
  ASSERT_EQ(::stat((dir / "data" / "auth-session.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777U, 0600U);
  ASSERT_TRUE(test::runTask(loop, store->remove("sb-x-auth-token")));
  EXPECT_FALSE(std::filesystem::exists(dir / "data" / "auth-session.json"));
}

}  // namespace
}  // namespace gbx::platform
