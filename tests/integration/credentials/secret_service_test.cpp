// The Secret Service path against a real keyring on a private session bus.
#include <gtest/gtest.h>

#include <fstream>

#include "integration/credentials/private_secret_service.hpp"
#include "platform/credentials/secret_service_backend.hpp"
#include "platform/credentials/threaded_credential_store.hpp"
#include "support/temp_dir.hpp"
#include "unit/session/run_task.hpp"

namespace gbx::platform {
namespace {

class KeyringEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { service_ = std::make_unique<test::PrivateSecretService>(); }
  void TearDown() override { service_.reset(); }
  static std::string failure() { return service_ ? service_->failure() : "not started"; }

 private:
  static inline std::unique_ptr<test::PrivateSecretService> service_;
};
[[maybe_unused]] const auto* const kKeyring = ::testing::AddGlobalTestEnvironment(new KeyringEnvironment);

#define REQUIRE_KEYRING()                                                                         \
  if (!KeyringEnvironment::failure().empty()) {                                                   \
    GTEST_SKIP() << "no Secret Service could be started here: " << KeyringEnvironment::failure(); \
  }

TEST(SecretService, ValuesRoundTripThroughTheKeyring) {
  REQUIRE_KEYRING();
  SecretServiceBackend backend("app.glimmerbox.desktop.test", "Glimmerbox sign-in");
  ASSERT_EQ(backend.lookup("sb-a-auth-token").value(), std::nullopt);
  ASSERT_TRUE(backend.store("sb-a-auth-token", R"({"access_token":"one"})"));
  ASSERT_TRUE(backend.store("sb-b-auth-token", "other"));
  ASSERT_TRUE(backend.store("sb-a-auth-token", R"({"access_token":"two"})"));
  EXPECT_EQ(backend.lookup("sb-a-auth-token").value(), R"({"access_token":"two"})");
  EXPECT_EQ(backend.lookup("sb-b-auth-token").value(), "other");
  ASSERT_TRUE(backend.clear("sb-a-auth-token"));
  EXPECT_EQ(backend.lookup("sb-a-auth-token").value(), std::nullopt);
  EXPECT_EQ(backend.lookup("sb-b-auth-token").value(), "other");
  ASSERT_TRUE(backend.clear("sb-b-auth-token"));
}

TEST(SecretService, ProgramStoreKeepsTheSessionOutOfTheFileAndAdoptsAnOldFileCopy) {
  REQUIRE_KEYRING();
  core::VirtualLoop loop;
  test::TempDir dir;
  const auto file = dir / "data" / "auth-session.json";
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << R"({"sb-c-auth-token":"from an earlier run"})";

  auto store = makeCredentialStore(loop, "app.glimmerbox.desktop.test", dir / "data");
  EXPECT_EQ(test::runTask(loop, store->get("sb-c-auth-token")).value(), "from an earlier run");
  EXPECT_FALSE(std::filesystem::exists(file));
  ASSERT_TRUE(test::runTask(loop, store->set("sb-d-auth-token", "SECRET")));
  EXPECT_FALSE(std::filesystem::exists(file));

  SecretServiceBackend direct("app.glimmerbox.desktop.test", "Glimmerbox sign-in");
  EXPECT_EQ(direct.lookup("sb-c-auth-token").value(), "from an earlier run");
  EXPECT_EQ(direct.lookup("sb-d-auth-token").value(), "SECRET");
  ASSERT_TRUE(test::runTask(loop, store->remove("sb-c-auth-token")));
  ASSERT_TRUE(test::runTask(loop, store->remove("sb-d-auth-token")));
  EXPECT_EQ(direct.lookup("sb-d-auth-token").value(), std::nullopt);
}

}  // namespace
}  // namespace gbx::platform
