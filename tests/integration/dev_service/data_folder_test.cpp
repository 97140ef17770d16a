// The data folder: made for the owner only, never a folder that is not the
// service's, and no password or refresh token in the clear beside the demo
// account's own file.
#include <gtest/gtest.h>

#include <fstream>

#include "integration/dev_service/dev_service_rig.hpp"

namespace gbx::test {
namespace {

namespace fs = std::filesystem;

TEST(DevServiceDataFolder, SecretsAreTheOwnersAloneAndNoneIsKeptInTheClearButTheDemoPassword) {
  DevServiceRig rig;
  rig.signInAsDemo();
  EXPECT_EQ(fs::status(rig.dataDir).permissions() & fs::perms::all, fs::perms::owner_all);
  for (const char* name : {"jwt-secret", "demo-account.json", "accounts.json"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(fs::status(rig.dataDir / name).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
  }
  const Json session = Json::parse(rig.credentials.values.at(rig.session().storageKey()));
  const std::string accounts = readAll(rig.dataDir / "accounts.json");
  EXPECT_EQ(accounts.find(rig.service->demoAccount().password), std::string::npos);
  EXPECT_EQ(accounts.find(session["refresh_token"].get<std::string>()), std::string::npos);
  EXPECT_EQ(Json::parse(readAll(rig.dataDir / "demo-account.json"))["password"],
            rig.service->demoAccount().password);
  // The secret is random per folder, never a built-in one.
  TempDir other;
  devservice::DevServiceOptions second = rig.options;
  second.dataDir = other / "state";
  second.apiPort = 0;
  second.authPort = 0;
  devservice::DevService another(second);
  EXPECT_NE(readAll(rig.dataDir / "jwt-secret"), readAll(other / "state" / "jwt-secret"));
  EXPECT_NE(another.demoAccount().password, rig.service->demoAccount().password);
}

TEST(DevServiceDataFolder, AFolderWithOtherContentIsNeitherUsedNorEmptied) {
  TempDir home;
  writeFile(home / "precious.txt", "keep me");
  devservice::DevServiceOptions options;
  options.dataDir = home.path();
  options.anonKey = "key";
  for (const bool reset : {false, true}) {
    options.reset = reset;
    try {
      devservice::DevService service(options);
      ADD_FAILURE() << "the folder was used";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("is not a dev service data folder"), std::string::npos)
          << e.what();
    }
    EXPECT_EQ(readAll(home / "precious.txt"), "keep me");
  }
}

TEST(DevServiceDataFolder, ATakenPortIsReportedClearly) {
  DevServiceRig rig;
  devservice::DevServiceOptions options = rig.options;
  options.apiPort = rig.service->apiPort();
  options.authPort = 0;
  TempDir other;
  options.dataDir = other / "state";
  try {
    devservice::DevService second(options);
    ADD_FAILURE() << "two services on one port";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "cannot listen on 127.0.0.1:" + std::to_string(options.apiPort) +
                  " for the API (is a dev service already running? choose another port "
                  "with --api-port)");
  }
}

}  // namespace
}  // namespace gbx::test
